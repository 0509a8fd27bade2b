// The permission set of the two windows: the commands their pages use, each
// granted to "main" and "quick-note" alike, and the folders of the file
// commands. The shell's seven native commands are not in it: every window
// may call them.

#include "config/appContext.h"

namespace quorin {

PermissionSet app_permission_set() {
    static const char* const commands[] = {
        // events: the main layout listens to "tray-sync", the quick-note page emits
        // it; pages listen to "quit-requested"
        "event.listen", "event.unlisten", "event.emit",
        // the quick-note window closes itself, and says when it takes keys
        "window.close", "window.ready",
        // a page has saved what it holds after "quit-requested"
        "quit_ready",
        // the settings page's version footer
        "app.version",
        // backup export and import, note export
        "dialog.open", "dialog.save", "fs.read_text_file", "fs.write_text_file",
        // backups of any size, read and written in pieces
        "fs.open", "fs.read", "fs.write", "resources.close",
        // the settings page's start-at-login switch
        "autostart.enable", "autostart.disable", "autostart.is_enabled",
        "notification.notify",
        // the update banner and the settings page's check
        "updater.check", "updater.download_and_install", "process.restart", "process.exit",
        // target="_blank" links
        "opener.open",
        // the sign-in tokens in the system credential store
        "token.read", "token.write", "token.remove",
    };
    PermissionSet set;
    for (const char* command : commands) set.grants.push_back({command, {"main", "quick-note"}});
    set.file_scope = {"$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**", "$HOME/**"};
    return set;
}

}  // namespace quorin
