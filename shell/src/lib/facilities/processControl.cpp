#include "facilities/processControl.h"

#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {

std::optional<CommandResult> ProcessControlFacility::handle_command(Shell& shell, const CommandCall& call) {
    if (call.name == "process.exit") {
        auto code = int_arg(call, "code");
        if (!code) return fail(code.error());
        shell.platform().quit(static_cast<int>(code.value()));
        return null_answer;
    }
    return std::nullopt;
}

bool ProcessControlFacility::handle_deferred_command(Shell& shell, const CommandCall& call, CommandReply reply) {
    if (call.name != "process.restart") return false;
    // The pages save what they hold first: the restart follows an update
    // install, while a note may still be waiting to be saved.
    bool asked = shell.quit_requests().request([&shell, reply] {
        // A process started at login restarts with "--autostart" again.
        if (auto restarted = shell.platform().restart(shell.options().args); !restarted) {
            return reply(fail(restarted.error()));
        }
        reply(null_answer);
    });
    // Already ending: the earlier request ends the process.
    if (!asked) reply(null_answer);
    return true;
}

}  // namespace quorin
