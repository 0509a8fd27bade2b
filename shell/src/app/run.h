#pragma once
// The process from its entry to its event loop, and the composition root:
// the one place that knows every facility, and hands each its ports.

#include <iosfwd>
#include <string>
#include <vector>

#include "assets/assetTable.h"
#include "platform/ports.h"
#include "shell/shell.h"

namespace quorin {

/** Exit code of a start that fails. */
inline constexpr int start_failure_exit_code = 101;
/** Stack of the thread that builds the application context. */
inline constexpr std::size_t config_thread_stack_size = 8 * 1024 * 1024;

/**
 * The builder with the facilities in their fixed order, each with the ports
 * of `ports` it uses, the shared state with its initial values, the
 * commands of the shell and the setup step.
 */
ShellBuilder make_shell_builder(const Ports& ports);

/**
 * Builds and runs the shell. Gives the process's exit code; every start-up
 * failure that ends the process is reported here, on `errors`.
 */
int run(const Ports& ports, std::vector<std::string> args, const AssetTableData& assets, std::ostream& errors);

}  // namespace quorin
