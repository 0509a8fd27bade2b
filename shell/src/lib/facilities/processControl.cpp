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
    if (call.name == "process.restart") {
        // A process started at login restarts with "--autostart" again.
        if (auto restarted = shell.platform().restart(shell.options().args); !restarted) {
            return fail(restarted.error());
        }
        return null_answer;
    }
    return std::nullopt;
}

}  // namespace quorin
