#pragma once
// The shell's two windows: the configured main window, and the quick-note
// window that the shortcut, the tray and open_quick_note bring forward.
//
// The quick-note window is made ahead of time: once the main page has
// loaded, a hidden quick-note window loads its page, so that the shortcut
// only has to show it. A closed one is replaced by a new hidden one, so each
// opening starts with a fresh page. Keys typed between the shortcut and the
// moment its page can take them are held and then delivered in order.

#include <chrono>
#include <string_view>
#include <vector>

#include "config/windowRecord.h"
#include "platform/program.h"
#include "shell/facility.h"

namespace quorin {

class Shell;

inline constexpr const char* main_window_label = "main";
inline constexpr const char* quick_note_window_label = "quick-note";

/** How long after a close the next hidden quick-note window is made. */
inline constexpr std::chrono::milliseconds quick_note_replace_delay{1000};
/**
 * How long after the main page has drawn its first frame (it says so with
 * window.ready) the first one is made: its web process starting beside the
 * main page's first frames would slow them.
 */
inline constexpr std::chrono::milliseconds quick_note_preload_delay{500};
/** For a main page that draws no frame (started hidden), counted from its load. */
inline constexpr std::chrono::milliseconds quick_note_preload_fallback{5000};
/**
 * How long keys wait for a page that never says it takes them (it failed to
 * load); then they go to the page as it is, rather than nowhere.
 */
inline constexpr std::chrono::milliseconds quick_note_ready_limit{5000};

/**
 * How long the main page waits for its next reload when its process ended
 * again before the page drew anything: a page that cannot start must not
 * keep the processor busy restarting.
 */
inline constexpr std::chrono::milliseconds main_page_reload_backoff{5000};

/** Show, unminimize and focus the main window; each failure is ignored. */
void show_main_window(Shell& shell);
/** A later launch brings the main window back; its arguments and folder have no effect. */
void reveal_main_window(Shell& shell, const SecondLaunch&);

/** The quick-note window: small, centred, always on top, at most one. */
WindowRecord quick_note_window_record();

/** What the shell knows of the quick-note window; main thread only. */
struct QuickNoteWindow {
    bool page_ready = false;  // its page has the text area focused and takes keys
    bool shown = false;       // brought forward since it was made
    unsigned generation = 0;  // counts the windows made, so a timer knows its own
};

/**
 * Brings the quick-note window forward with its text, or shows the
 * ready-made one (made now if there is none). A window that cannot be
 * created is not reported.
 */
void open_quick_note_window(Shell& shell);

/** Makes the hidden quick-note window with its page unless one exists; false when it cannot be made. */
bool preload_quick_note_window(Shell& shell);

/**
 * A page says it has drawn its first frame and takes keys now: for the
 * quick-note window the keys held for it go in; the main window's makes the
 * hidden quick-note window a moment later.
 */
void window_page_ready(Shell& shell, std::string_view label);

/** After a window has gone: a closed quick-note window is replaced by a fresh hidden one. */
void window_gone(Shell& shell, std::string_view label);

/** What the shell knows of the main window's page; main thread only. */
struct MainPage {
    bool reloaded_after_crash = false;  // and it has not said it drew since
};

/**
 * A page's process has ended: the main window loads its page again (at
 * once, or after main_page_reload_backoff when it ended again before
 * drawing), so the window takes input again; a hidden quick-note window is
 * replaced, so the next opening is not a dead one.
 */
void window_page_crashed(Shell& shell, std::string_view label);

/** A page has loaded: after the main page's first load, the quick-note window is made ready. */
void window_page_loaded(Shell& shell, std::string_view label);

/**
 * The page commands about these windows, for the windows granted them:
 * window.ready (the page has drawn its first frame and takes keys now) and
 * window.show_main (brings the main window forward, to sign in, say).
 */
std::vector<Command> window_commands();

}  // namespace quorin
