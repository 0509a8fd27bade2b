#pragma once
// The window shell's own page commands, for the windows granted them:
// events (event.listen, event.unlisten, event.emit), window.close,
// app.version and quit_ready. The commands about the program's own windows
// (window.ready, window.show_main) come with them from app/windows.h, the
// sign-in tokens' from facilities/signInTokens.h.

#include <vector>

#include "shell/facility.h"

namespace quorin {

class Shell;

std::vector<Command> core_commands();

}  // namespace quorin
