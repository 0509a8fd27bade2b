#include "shell/coreCommands.h"

#include <nlohmann/json.hpp>

#include "shell/commandArgs.h"
#include "shell/shell.h"
#include "shell/windows.h"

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

Result<std::string> token_entry_arg(const CommandCall& call) {
    auto entry = string_arg(call, "entry");
    if (!entry) return entry;
    if (!is_token_entry(entry.value())) return fail("unknown credential entry: " + entry.value());
    return entry;
}

// Token values never appear in an answer's error, a log or a file. The
// store answers later; the page waits on its promise, the windows do not.
void token_command(Shell& shell, const CommandCall& call, CommandReply reply) {
    auto entry = token_entry_arg(call);
    if (!entry) return reply(fail(entry.error()));
    Platform& platform = shell.platform();
    if (call.name == "token.read") {
        return platform.read_secret(entry.value(), [reply](Result<std::optional<std::string>> stored) {
            // The page tells a locked keyring from a signed-out user: the
            // first says so and offers to try again.
            if (!stored) return reply(fail("the sign-in could not be read from the system credential store: " + stored.error()));
            if (!stored.value()) return reply(null_answer);
            // Answered outside the page message's own call: nothing may throw here.
            reply(nlohmann::json(*stored.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
    }
    if (call.name == "token.write") {
        auto value = string_arg(call, "value");
        if (!value) return reply(fail(value.error()));
        return platform.write_secret(entry.value(), value.value(), [reply, name = entry.value()](Result<void> written) {
            if (!written) {
                return reply(fail("the system credential store did not keep the " + name + ": " + written.error()));
            }
            reply(null_answer);
        });
    }
    platform.remove_secret(entry.value(), [reply, name = entry.value()](Result<void> removed) {
        if (!removed) {
            return reply(fail("the system credential store did not remove the " + name + ": " + removed.error()));
        }
        reply(null_answer);
    });
}

}  // namespace

bool is_token_entry(std::string_view entry) { return entry == "access_token" || entry == "refresh_token"; }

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
             shell.platform().post_to_main([&shell, label = std::string(call.window_label)] {
                 (void)shell.platform().close_window(label);
             });
             return null_answer;
         })},
        // The quick-note page leads the user to the main window (to sign in, say).
        {"window.show_main", granted, AnswerNow([](Shell& shell, const CommandCall&) -> CommandResult {
             show_main_window(shell);
             return null_answer;
         })},
        // The quick-note page says when it takes keys.
        {"window.ready", granted, AnswerNow([](Shell& shell, const CommandCall& call) -> CommandResult {
             window_page_ready(shell, call.window_label);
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
        // The sign-in tokens in the system credential store.
        {"token.read", granted, AnswerLater(token_command)},
        {"token.write", granted, AnswerLater(token_command)},
        {"token.remove", granted, AnswerLater(token_command)},
    };
}

}  // namespace quorin
