#include "shell/shellCommands.h"

namespace quorin {

std::optional<CommandResult> handle_shell_command(Shell&, const CommandCall&) { return std::nullopt; }

}  // namespace quorin
