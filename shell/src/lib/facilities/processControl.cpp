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

// The page has taken every key up to Ctrl+Q: the pages save, then the process ends.
CommandResult quit_process(Shell& shell, const CommandCall&) {
    shell.quit_requests().keys_handled([&shell] { shell.platform().quit(0); });
    return null_answer;
}

}  // namespace

Result<StartFlow> ProcessControlFacility::init(Shell& shell) {
    if (!quit_key_script_.empty()) shell.platform().add_page_script(quit_key_script_);
    return StartFlow::Continue;
}

std::vector<Command> ProcessControlFacility::commands() {
    return {
        {"process.exit", Callers::GrantedWindows, AnswerNow(exit_process)},
        // The update banner restarts into the installed version.
        {"process.restart", Callers::GrantedWindows, AnswerLater(restart_process)},
        // Ctrl+Q, answered by the page script.
        {"process.quit", Callers::GrantedWindows, AnswerNow(quit_process)},
    };
}

}  // namespace quorin
