#include "facilities/processControl.h"

#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {
namespace {

CommandResult exit_process(Shell& shell, const CommandCall& call) {
    auto code = int_arg(call, "code");
    if (!code) return fail(code.error());
    shell.platform().quit(static_cast<int>(code.value()));
    return null_answer;
}

void restart_process(Shell& shell, const CommandCall&, CommandReply reply) {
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
}

}  // namespace

std::vector<Command> ProcessControlFacility::commands() {
    // The update banner restarts into the installed version.
    return {
        {"process.exit", Callers::GrantedWindows, AnswerNow(exit_process)},
        {"process.restart", Callers::GrantedWindows, AnswerLater(restart_process)},
    };
}

}  // namespace quorin
