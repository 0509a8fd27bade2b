#pragma once
// The window shell's own page commands, for the windows granted them:
// events (event.listen, event.unlisten, event.emit), window.close,
// window.ready (the page has drawn its first frame and takes keys now),
// window.show_main (brings the main window forward, to sign in, say),
// app.version, quit_ready and the credential store of the sign-in tokens
// (token.read, token.write, token.remove), which answer later.

#include <string_view>
#include <vector>

#include "shell/facility.h"

namespace quorin {

class Shell;

std::vector<Command> core_commands();

/** The entries the pages keep in the system credential store. */
bool is_token_entry(std::string_view entry);

}  // namespace quorin
