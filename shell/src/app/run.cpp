/*
 * Wires the shell together and runs it to its exit code. The builder is filled first from the
 * ports, then the application context is built on a thread of its own and joined, and only then do
 * both go into the shell with the launch options. Each step that fails writes one line to the
 * error stream and ends the start with the same exit code.
 */
#include "app/run.h"

#include <algorithm>
#include <ostream>

#include "app/setupShell.h"
#include "app/shellCommands.h"
#include "app/windows.h"
#include "config/appContext.h"
#include "config/embeddedFiles.h"
#include "facilities/desktopFacilities.h"
#include "facilities/fileSystem.h"
#include "facilities/opener.h"
#include "facilities/processControl.h"
#include "facilities/quickNoteDraft.h"
#include "facilities/signInTokens.h"
#include "facilities/singleInstance.h"
#include "startup/namedThread.h"
#include "updater/updaterFacility.h"

namespace quorin {

// Needs no application context, so the command-name tool can call it with fake ports and read the
// command table without starting a shell. Commands added to this chain therefore reach that tool's
// list as well.
ShellBuilder make_shell_builder(const Ports& ports) {
    ShellBuilder builder;
    builder.facility(std::make_unique<SingleInstanceFacility>(ports.program, reveal_main_window))
        .facility(std::make_unique<FileSystemFacility>(ports.loop, ports.desktop))
        .facility(std::make_unique<NotificationsFacility>(ports.desktop))
        .facility(std::make_unique<OpenerFacility>(ports.windows, ports.desktop, std::string(open_links_script())))
        .facility(std::make_unique<DialogsFacility>(ports.windows, ports.desktop))
        .facility(std::make_unique<GlobalShortcutsFacility>())
        .facility(std::make_unique<AutostartFacility>(ports.program))
        .facility(std::make_unique<UpdaterFacility>(ports.http, ports.loop, ports.program))
        .facility(std::make_unique<ProcessControlFacility>(ports.loop, ports.program, ports.windows,
                                                           std::string(quit_key_script())))
        .facility(std::make_unique<QuickNoteDraftFacility>(ports.loop));
    builder.manage(std::make_shared<ShortcutConfig>()).manage(std::make_shared<StartupConfig>());
    // The setup step holds references to the tray and the shortcuts, not copies, so both must
    // still exist when the shell runs it.
    builder.commands(shell_commands(ports.shortcuts, ports.desktop))
        .commands(window_commands())
        .commands(token_commands(ports.secrets))
        .setup([&tray = ports.tray, &shortcuts = ports.shortcuts](Shell& shell) {
            return setup_shell(shell, tray, shortcuts);
        })
        .when_window_gone(window_gone);
    return builder;
}

int run(const Ports& ports, std::vector<std::string> args, const AssetTableData& assets, std::ostream& errors) {
    ShellBuilder builder = make_shell_builder(ports);

    // The thread is there for its stack size, not for parallel work: the caller does nothing else
    // until the join below.
    auto thread = spawn_with_stack<AppContext>("quorin-config", config_thread_stack_size,
                                               [table = AssetTable(assets)] { return build_app_context(table); });
    if (!thread) {
        errors << "unable to create thread with 8MiB stack: " << thread.error() << '\n';
        return start_failure_exit_code;
    }
    // An empty result means the thread ended without a context, and nothing after this can do
    // without one.
    std::optional<AppContext> context = thread.value().join();
    if (!context) {
        errors << "failed to create the application context\n";
        return start_failure_exit_code;
    }

    ShellOptions options;
    options.errors = &errors;
    // WebDriver may drive the views only when the launch asks for it.
    options.automation = std::find(args.begin(), args.end(), "--automation") != args.end();
    // Moving the arguments has to come after the search for the flag, which would otherwise look
    // through a moved-from vector.
    options.args = std::move(args);

    auto shell = std::move(builder).build(ports, std::move(*context), std::move(options));
    auto ran = shell->run();
    if (!ran) {
        errors << "error while running Quorin desktop application: " << ran.error() << '\n';
        return start_failure_exit_code;
    }
    return ran.value();
}

}  // namespace quorin
