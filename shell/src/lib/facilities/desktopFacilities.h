#pragma once
// The small facilities of the desktop: notifications, native dialogs, the
// global-shortcut registration and start at login.

#include <map>
#include <string>
#include <vector>

#include "platform/desktopServices.h"
#include "platform/program.h"
#include "platform/webWindows.h"
#include "shell/facility.h"

namespace quorin {

/** notification.notify {title, body?}: a desktop notification. */
class NotificationsFacility : public Facility {
public:
    explicit NotificationsFacility(DesktopServices& desktop) : desktop_(desktop) {}
    std::string_view name() const override { return "notifications"; }
    std::vector<Command> commands() override;

private:
    DesktopServices& desktop_;
};

/**
 * dialog.open {filters?, multiple?, directory?, defaultPath?} and
 * dialog.save {filters?, defaultPath?}: answer null when cancelled, else
 * the path (an array of paths for multiple), once the user has answered.
 * A picked path joins the file scope for the rest of the run. defaultPath
 * may start with a user folder as the file scope names it ("$DOWNLOAD/a.pdf");
 * a bare name to save under starts in the home folder.
 *
 * Files dropped on a window from another program are chosen as much as
 * picked ones: they join the file scope, and drop.take_files gives the
 * page of that window the latest drop's [{path, name}] once (the engine
 * hands the page the drop without the files' contents).
 */
class DialogsFacility : public Facility {
public:
    DialogsFacility(WebWindows& windows, DesktopServices& desktop) : windows_(windows), desktop_(desktop) {}
    std::string_view name() const override { return "dialogs"; }
    Result<StartFlow> init(Shell& shell) override;
    std::vector<Command> commands() override;
    void window_gone(Shell&, std::string_view label) override;

private:
    WebWindows& windows_;  // where files are dropped
    DesktopServices& desktop_;
    // The files of each window's latest drop, until its page takes them.
    std::map<std::string, std::vector<std::string>, std::less<>> dropped_;
};

/**
 * Global shortcuts: the pages get none of their own. The quick-note
 * shortcut is registered by the setup step and set_quick_note_shortcut.
 */
class GlobalShortcutsFacility : public Facility {
public:
    std::string_view name() const override { return "global shortcuts"; }
};

/**
 * Start at login as an XDG autostart entry named after the package, which
 * starts the running executable with the single argument "--autostart":
 * autostart.enable, autostart.disable, autostart.is_enabled.
 */
class AutostartFacility : public Facility {
public:
    explicit AutostartFacility(Program& program) : program_(program) {}
    std::string_view name() const override { return "start at login"; }
    std::vector<Command> commands() override;

private:
    Program& program_;  // the executable the entry starts
};

/** The autostart entry's path ($XDG_CONFIG_HOME/autostart/Quorin.desktop); empty without a home. */
std::string autostart_entry_path(const Shell& shell);
/** The entry's text for `executable`. */
std::string autostart_entry(const std::string& product_name, const std::string& executable);

}  // namespace quorin
