#pragma once
// The shell's two windows: the configured main window, and the quick-note
// window that the shortcut, the tray and open_quick_note create from code.

#include "config/windowRecord.h"

namespace quorin {

class Shell;

inline constexpr const char* main_window_label = "main";
inline constexpr const char* quick_note_window_label = "quick-note";

/** Show, unminimize and focus the main window; each failure is ignored. */
void show_main_window(Shell& shell);

/** The quick-note window: small, centred, always on top, at most one. */
WindowRecord quick_note_window_record();

/**
 * Brings the quick-note window forward with its text, or creates it. A
 * window that cannot be created is not reported.
 */
void open_quick_note_window(Shell& shell);

}  // namespace quorin
