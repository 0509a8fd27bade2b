#pragma once
// The setup step: runs once on the main thread when the configured windows
// exist. It loads the two settings files into the shell state, registers
// the quick-note shortcut, puts the tray icon with its menu in place, makes
// closing the main window hide it, and hides it at a start at login with
// start-minimized on, and takes the window keys Ctrl+Q and Ctrl+W. The
// handlers it installs live here too.

#include <string>
#include <string_view>
#include <vector>

#include "platform/shortcuts.h"
#include "platform/tray.h"
#include "shell/shell.h"

namespace quorin {

Result<void> setup_shell(Shell& shell, Tray& tray, Shortcuts& shortcuts);

/** The shortcut opens the quick-note window when pressed; its release does nothing. */
void handle_quick_note_shortcut(Shell& shell, KeyState state);
/** "new_note", "show", "sync", "exit"; other ids do nothing. */
void handle_tray_menu_event(Shell& shell, std::string_view id);
/** Only a left click's release shows the main window. */
void handle_tray_icon_event(Shell& shell, const TrayIconEvent& event);
/** A close request on the main window hides it instead. */
CloseDecision handle_main_window_event(Shell& shell);
/**
 * Ctrl+Q in any window quits once its page has taken the keys typed before
 * it (the key reaches the page, which answers process.quit), the pages
 * saving first; Ctrl+W closes that window.
 */
bool handle_window_key(Shell& shell, std::string_view label, const KeyCombo& combo);
/** Ends the process with 0 once the pages have saved what they hold. */
void quit_after_pages_saved(Shell& shell);

/** True when any argument, the program path included, is exactly "--autostart". */
bool is_autostart_launch(const std::vector<std::string>& args);

/** What the shortcut handler is registered as, wherever the shortcut changes. */
ShortcutHandler quick_note_shortcut_handler(Shell& shell);

/** Said once on standard error when the desktop shows no tray icons. */
extern const char* const no_tray_message;

}  // namespace quorin
