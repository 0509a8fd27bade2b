#pragma once
// The shell's seven native commands, open to every window:
// get_quick_note_shortcut, set_quick_note_shortcut {shortcut},
// get_start_minimized, set_start_minimized {enabled}, open_quick_note,
// send_notification {title, body} and get_app_version. Errors are plain
// texts.

#include "platform/desktopServices.h"
#include "platform/shortcuts.h"
#include "shell/shell.h"

namespace quorin {

std::vector<Command> shell_commands(Shortcuts& shortcuts, DesktopServices& desktop);

}  // namespace quorin
