#pragma once
// The shell's seven native commands, open to every window:
// get_quick_note_shortcut, set_quick_note_shortcut {shortcut},
// get_start_minimized, set_start_minimized {enabled}, open_quick_note,
// send_notification {title, body} and get_app_version. Errors are plain
// texts; every other name is declined, for the permission set and the
// facilities to answer.

#include "shell/shell.h"

namespace quorin {

std::optional<CommandResult> handle_shell_command(Shell& shell, const CommandCall& call);

}  // namespace quorin
