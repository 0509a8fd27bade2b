#pragma once
// The shell's own commands for the pages. This build answers none of them
// yet and declines every name, so the facilities get their turn.

#include "shell/shell.h"

namespace quorin {

std::optional<CommandResult> handle_shell_command(Shell& shell, const CommandCall& call);

}  // namespace quorin
