#include "facilities/processControl.h"

#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {
namespace {

CommandResult exit_process(MainLoop& loop, const CommandCall& call) {
    auto code = int_arg(call, "code");
    if (!code) return fail(code.error());
    loop.quit(static_cast<int>(code.value()));
    return null_answer;
}

void restart_process(Program& program, Shell& shell, CommandReply reply) {
    // The pages save what they hold first: the restart follows an update
    // install, while a note may still be waiting to be saved.
    bool asked = shell.quit_requests().request([&program = program, &shell, reply] {
        // A process started at login restarts with "--autostart" again.
        if (auto restarted = program.restart(shell.options().args); !restarted) {
            return reply(fail(restarted.error()));
        }
        reply(null_answer);
    });
    // Already ending: the earlier request ends the process.
    if (!asked) reply(null_answer);
}

// The page has taken every key up to Ctrl+Q: the pages save, then the process ends.
CommandResult quit_process(MainLoop& loop, Shell& shell) {
    shell.quit_requests().keys_handled([&loop = loop] { loop.quit(0); });
    return null_answer;
}

}  // namespace

Result<StartFlow> ProcessControlFacility::init(Shell&) {
    if (!quit_key_script_.empty()) windows_.add_page_script(quit_key_script_);
    return StartFlow::Continue;
}

std::vector<Command> ProcessControlFacility::commands() {
    return {
        {"process.exit", Callers::GrantedWindows,
         AnswerNow([&loop = loop_](Shell&, const CommandCall& call) { return exit_process(loop, call); })},
        // The update banner restarts into the installed version.
        {"process.restart", Callers::GrantedWindows,
         AnswerLater([&program = program_](Shell& shell, const CommandCall&, CommandReply reply) {
             restart_process(program, shell, std::move(reply));
         })},
        // Ctrl+Q, answered by the page script.
        {"process.quit", Callers::GrantedWindows,
         AnswerNow([&loop = loop_](Shell& shell, const CommandCall&) { return quit_process(loop, shell); })},
    };
}

}  // namespace quorin
