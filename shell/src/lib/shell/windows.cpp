/*
 * Brings the shell's windows to the front and creates the quick-note window on demand. Windows are
 * found by label, so a second request reuses the one that exists.
 */
#include "shell/windows.h"

#include "shell/shell.h"

namespace quorin {

void show_main_window(Shell& shell) {
    Platform& p = shell.platform();
    if (!p.has_window(main_window_label)) return;
    (void)p.show_window(main_window_label);
    (void)p.unminimize_window(main_window_label);
    (void)p.focus_window(main_window_label);
}

WindowRecord quick_note_window_record() {
    WindowRecord w;
    w.label = quick_note_window_label;
    // start_windows skips a record with this flag off; open_quick_note_window passes the record to
    // create_window itself.
    w.create = false;
    w.url = "quick-note.html";
    w.title = "Quick Note";
    w.width = 420;
    w.height = 320;
    w.center = true;
    w.resizable = true;
    w.minimizable = false;
    w.maximizable = false;
    w.decorations = true;
    w.always_on_top = true;
    return w;
}

void open_quick_note_window(Shell& shell) {
    Platform& p = shell.platform();
    if (p.has_window(quick_note_window_label)) {
        (void)p.show_window(quick_note_window_label);
        (void)p.focus_window(quick_note_window_label);
        return;
    }
    // Without a window there is nothing to focus.
    if (!p.create_window(quick_note_window_record())) return;
    (void)p.focus_window(quick_note_window_label);
}

}  // namespace quorin
