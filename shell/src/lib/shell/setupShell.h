#pragma once
// The setup step: runs once on the main thread when the configured windows
// exist. Tray, shortcut and close-to-hide are set up here.

#include "shell/shell.h"

namespace quorin {

Result<void> setup_shell(Shell& shell);

}  // namespace quorin
