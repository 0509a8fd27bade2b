/*
 * Gives the shell a setup step that succeeds and changes nothing.
 */
#include "shell/setupShell.h"

namespace quorin {

Result<void> setup_shell(Shell&) { return {}; }

}  // namespace quorin
