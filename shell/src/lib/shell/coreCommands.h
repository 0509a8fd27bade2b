#pragma once
// The window shell's own page commands, behind the permission set:
// events (event.listen, event.unlisten, event.emit), window.close,
// window.ready (the page has drawn its first frame and takes keys now),
// app.version, quit_ready and the credential store of the sign-in tokens
// (token.read, token.write, token.remove), which answer later.

#include <optional>

#include "shell/facility.h"

namespace quorin {

class Shell;

std::optional<CommandResult> handle_core_command(Shell& shell, const CommandCall& call);
/** The commands that answer later, through `reply`; false when `call` is none of them. */
bool handle_core_deferred_command(Shell& shell, const CommandCall& call, const CommandReply& reply);

/** The entries the pages keep in the system credential store. */
bool is_token_entry(std::string_view entry);

}  // namespace quorin
