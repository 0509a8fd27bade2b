#include "shell/coreCommands.h"

#include <nlohmann/json.hpp>

#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {
namespace {

Result<std::string> event_arg(const CommandCall& call) {
    auto event = string_arg(call, "event");
    if (!event) return event;
    if (!PageEvents::is_known(event.value())) return fail("unknown event: " + event.value());
    return event;
}

CommandResult event_command(Shell& shell, const CommandCall& call) {
    auto event = event_arg(call);
    if (!event) return fail(event.error());
    if (call.name == "event.listen") {
        shell.events().listen(call.window_label, event.value());
    } else if (call.name == "event.unlisten") {
        shell.events().unlisten(call.window_label, event.value());
    } else {
        if (!PageEvents::page_may_emit(event.value())) return fail("pages cannot emit " + event.value());
        auto payload = call.args.find("payload");
        shell.events().emit(event.value(), payload == call.args.end() ? nlohmann::json() : *payload);
    }
    return null_answer;
}

}  // namespace

std::vector<Command> core_commands() {
    constexpr Callers granted = Callers::GrantedWindows;
    return {
        // The main layout listens to "tray-sync", the quick-note page emits
        // it; pages listen to "quit-requested".
        {"event.listen", granted, AnswerNow(event_command)},
        {"event.unlisten", granted, AnswerNow(event_command)},
        {"event.emit", granted, AnswerNow(event_command)},
        // The quick-note window closes itself.
        {"window.close", granted, AnswerNow([](Shell& shell, const CommandCall& call) -> CommandResult {
             // After the answer: the window may take its page, and the call,
             // with it. The main window only hides (its close handler decides).
             shell.loop().post_to_main([&shell, label = std::string(call.window_label)] {
                 (void)shell.windows().close_window(label);
             });
             return null_answer;
         })},
        // A page has saved what it holds after "quit-requested".
        {"quit_ready", granted, AnswerNow([](Shell& shell, const CommandCall& call) -> CommandResult {
             shell.quit_requests().page_ready(call.window_label);
             return null_answer;
         })},
        // The settings page's version footer.
        {"app.version", granted, AnswerNow([](Shell& shell, const CommandCall&) -> CommandResult {
             return nlohmann::json(shell.context().identity.version).dump();
         })},
    };
}

}  // namespace quorin
