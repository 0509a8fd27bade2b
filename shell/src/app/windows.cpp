#include "app/windows.h"

#include <memory>

#include "facilities/quickNoteDraft.h"
#include "shell/shell.h"

namespace quorin {
namespace {

QuickNoteWindow& quick_note(Shell& shell) {
    if (auto* state = shell.state().try_get<QuickNoteWindow>()) return *state;
    auto state = std::make_shared<QuickNoteWindow>();
    shell.state().manage(state);
    return *state;
}

MainPage& main_page(Shell& shell) {
    if (auto* state = shell.state().try_get<MainPage>()) return *state;
    auto state = std::make_shared<MainPage>();
    shell.state().manage(state);
    return *state;
}

}  // namespace

void show_main_window(Shell& shell) {
    WebWindows& p = shell.windows();
    if (!p.has_window(main_window_label)) return;
    (void)p.show_window(main_window_label);
    (void)p.unminimize_window(main_window_label);
    (void)p.focus_window(main_window_label);
}

WindowRecord quick_note_window_record() {
    WindowRecord w;
    w.label = quick_note_window_label;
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
    w.background_color = page_background_color;
    // Kept loaded all the time for an instant opening: beside the main
    // page it costs a script context, not a second web process.
    w.web_process_of = main_window_label;
    return w;
}

void reveal_main_window(Shell& shell, const SecondLaunch&) {
    // The second launch's arguments and folder have no effect.
    show_main_window(shell);
}

bool preload_quick_note_window(Shell& shell) {
    WebWindows& p = shell.windows();
    if (p.has_window(quick_note_window_label)) return true;
    WindowRecord record = quick_note_window_record();
    // Loaded out of sight; the shortcut shows it.
    record.visible = false;
    if (!p.create_window(record)) return false;
    QuickNoteWindow& state = quick_note(shell);
    state = {.generation = state.generation + 1};
    // The user closing the window is the user discarding its text, as
    // Escape is: it must not come back from the draft at the next opening.
    // A window never shown is closed only by the shell (its page crashed)
    // or by its page once saved, and its draft stays.
    p.set_close_handler(quick_note_window_label, [&shell] {
        if (quick_note(shell).shown) forget_quick_note_draft(shell);
        return CloseDecision::Close;
    });
    return true;
}

void open_quick_note_window(Shell& shell) {
    WebWindows& p = shell.windows();
    QuickNoteWindow& state = quick_note(shell);
    if (!p.has_window(quick_note_window_label) && !preload_quick_note_window(shell)) return;
    // Before the window shows: what the user types from the shortcut on is
    // meant for it, also while it comes forward or its page is still loading.
    p.hold_keys(quick_note_window_label);
    state.shown = true;
    (void)p.show_window(quick_note_window_label);
    (void)p.focus_window(quick_note_window_label);
    if (state.page_ready) {
        p.release_keys(quick_note_window_label);
        return;
    }
    shell.loop().run_after(quick_note_ready_limit, [&shell, generation = state.generation] {
        QuickNoteWindow& now = quick_note(shell);
        if (now.generation != generation || now.page_ready) return;
        shell.windows().release_keys(quick_note_window_label);
    });
}

void window_page_ready(Shell& shell, std::string_view label) {
    if (label == main_window_label) {
        main_page(shell).reloaded_after_crash = false;
        shell.loop().run_after(quick_note_preload_delay, [&shell] { (void)preload_quick_note_window(shell); });
        return;
    }
    if (label != quick_note_window_label) return;
    QuickNoteWindow& state = quick_note(shell);
    state.page_ready = true;
    if (state.shown) shell.windows().release_keys(label);
}

void window_gone(Shell& shell, std::string_view label) {
    if (label != quick_note_window_label) return;
    QuickNoteWindow& state = quick_note(shell);
    state = {.generation = state.generation};
    // A moment later, out of the gone window's teardown: whoever closes
    // every window in turn (a test driver ending its session) is done by
    // then instead of meeting a new one each time. An opening meanwhile
    // makes the window on the spot, with the same fresh page.
    shell.loop().run_after(quick_note_replace_delay, [&shell] { (void)preload_quick_note_window(shell); });
}

void window_page_crashed(Shell& shell, std::string_view label) {
    if (label == main_window_label) {
        MainPage& page = main_page(shell);
        if (!page.reloaded_after_crash) {
            page.reloaded_after_crash = true;
            (void)shell.windows().reload_window(label);
            return;
        }
        shell.loop().run_after(main_page_reload_backoff,
                               [&shell] { (void)shell.windows().reload_window(main_window_label); });
        return;
    }
    if (label != quick_note_window_label || quick_note(shell).shown) return;
    // It has no close handler: it goes, and a fresh one follows.
    (void)shell.windows().close_window(label);
}

void window_page_loaded(Shell& shell, std::string_view label) {
    // The main page's first frame normally calls for the window sooner
    // (window_page_ready); a page that draws none still gets it.
    if (label != main_window_label) return;
    shell.loop().run_after(quick_note_preload_fallback, [&shell] { (void)preload_quick_note_window(shell); });
}

std::vector<Command> window_commands() {
    constexpr Callers granted = Callers::GrantedWindows;
    return {
        // The quick-note page leads the user to the main window (to sign in, say).
        {"window.show_main", granted, AnswerNow([](Shell& shell, const CommandCall&) -> CommandResult {
             show_main_window(shell);
             return null_answer;
         })},
        // The quick-note page says when it takes keys.
        {"window.ready", granted, AnswerNow([](Shell& shell, const CommandCall& call) -> CommandResult {
             window_page_ready(shell, call.window_label);
             return null_answer;
         })},
    };
}

}  // namespace quorin
