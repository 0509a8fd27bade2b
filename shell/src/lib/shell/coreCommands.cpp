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

Result<std::string> token_entry_arg(const CommandCall& call) {
    auto entry = string_arg(call, "entry");
    if (!entry) return entry;
    if (!is_token_entry(entry.value())) return fail("unknown credential entry: " + entry.value());
    return entry;
}

// Token values never appear in an answer's error, a log or a file.
CommandResult token_command(Shell& shell, const CommandCall& call) {
    auto entry = token_entry_arg(call);
    if (!entry) return fail(entry.error());
    Platform& platform = shell.platform();
    if (call.name == "token.read") {
        // No reachable store reads as no sign-in.
        auto stored = platform.read_secret(entry.value());
        if (!stored || !stored.value()) return null_answer;
        return nlohmann::json(*stored.value()).dump();
    }
    if (call.name == "token.write") {
        auto value = string_arg(call, "value");
        if (!value) return fail(value.error());
        if (auto written = platform.write_secret(entry.value(), value.value()); !written) {
            return fail("the system credential store did not keep the " + entry.value() + ": " + written.error());
        }
        return null_answer;
    }
    if (auto removed = platform.remove_secret(entry.value()); !removed) {
        return fail("the system credential store did not remove the " + entry.value() + ": " + removed.error());
    }
    return null_answer;
}

}  // namespace

bool is_token_entry(std::string_view entry) { return entry == "access_token" || entry == "refresh_token"; }

std::optional<CommandResult> handle_core_command(Shell& shell, const CommandCall& call) {
    if (call.name == "event.listen" || call.name == "event.unlisten" || call.name == "event.emit") {
        return event_command(shell, call);
    }
    if (call.name == "window.close") {
        // After the answer: the window may take its page, and the call, with
        // it. The main window only hides (its close handler decides).
        shell.platform().post_to_main([&shell, label = std::string(call.window_label)] {
            (void)shell.platform().close_window(label);
        });
        return null_answer;
    }
    if (call.name == "quit_ready") {
        shell.quit_requests().page_ready(call.window_label);
        return null_answer;
    }
    if (call.name == "app.version") return nlohmann::json(shell.context().identity.version).dump();
    if (call.name == "token.read" || call.name == "token.write" || call.name == "token.remove") {
        return token_command(shell, call);
    }
    return std::nullopt;
}

}  // namespace quorin
