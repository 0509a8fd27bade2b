#include "app/setupShell.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/settingsFiles.h"
#include "app/windows.h"
#include "shortcut/accelerator.h"

namespace quorin {
namespace {

std::vector<TrayMenuEntry> tray_menu() {
    return {
        {"new_note", "New Note"},
        {"", "", true},
        {"show", "Show Quorin"},
        {"sync", "Sync Now"},
        {"exit", "Exit"},
    };
}

}  // namespace

const char* const no_tray_message =
    "Quorin: this desktop shows no tray icons, so there is no Quorin tray icon. Closing the main window only hides "
    "it; start Quorin again to bring it back.";

bool is_autostart_launch(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--autostart") != args.end();
}

void handle_quick_note_shortcut(Shell& shell, KeyState state) {
    if (state == KeyState::Pressed) open_quick_note_window(shell);
}

ShortcutHandler quick_note_shortcut_handler(Shell& shell) {
    return [&shell](KeyState state) { handle_quick_note_shortcut(shell, state); };
}

void handle_tray_menu_event(Shell& shell, std::string_view id) {
    if (id == "new_note") {
        open_quick_note_window(shell);
    } else if (id == "show") {
        show_main_window(shell);
    } else if (id == "sync") {
        shell.events().emit(tray_sync_event, nullptr);
    } else if (id == "exit") {
        quit_after_pages_saved(shell);
    }
}

void quit_after_pages_saved(Shell& shell) {
    (void)shell.quit_requests().request([&shell] { shell.loop().quit(0); });
}

bool handle_window_key(Shell& shell, std::string_view label, const KeyCombo& combo) {
    static const KeyCombo quit_key{.ctrl = true, .keysym = "q"};
    static const KeyCombo close_key{.ctrl = true, .keysym = "w"};
    if (combo == quit_key) {
        // It goes on to the page, behind the keys typed before it; the
        // page's answer (process.quit) has the pages save. Pressed again
        // while the program ends, it is only taken.
        return !shell.quit_requests().request_after_keys([&shell] { shell.loop().quit(0); });
    }
    if (combo == close_key) {
        // After the key's own handling: closing may destroy the window that
        // is delivering it. The main window's close handler only hides it.
        shell.loop().post_to_main([&shell, label = std::string(label)] {
            (void)shell.windows().close_window(label);
        });
        return true;
    }
    return false;
}

void handle_tray_icon_event(Shell& shell, const TrayIconEvent& event) {
    if (event.kind == TrayIconEvent::Kind::Click && event.button == MouseButton::Left &&
        event.state == ButtonState::Up) {
        show_main_window(shell);
    }
}

CloseDecision handle_main_window_event(Shell& shell) {
    (void)shell.windows().hide_window(main_window_label);
    return CloseDecision::Keep;
}

Result<void> setup_shell(Shell& shell, Tray& tray, Shortcuts& shortcuts) {
    WebWindows& windows = shell.windows();

    // 1. start_minimized.txt: only exactly "true" is true.
    bool start_minimized = read_settings_text(get_minimized_config_path(shell)) == "true";
    shell.state().get<StartupConfig>().start_minimized.set(start_minimized);

    // 2. shortcut.txt, stored before it is checked: get_quick_note_shortcut
    //    answers it even when it cannot be registered.
    std::string shortcut = read_settings_text(get_config_path(shell));
    if (shortcut.empty()) shortcut = default_quick_note_shortcut;
    shell.state().get<ShortcutConfig>().shortcut.set(shortcut);

    // 3. A stored shortcut that does not parse or register leaves the
    //    program without one until the user sets another.
    if (auto combo = parse_accelerator(shortcut)) {
        (void)shortcuts.register_shortcut(combo.value(), quick_note_shortcut_handler(shell));
    }

    // 4, 5. The tray icon is the default window icon.
    const WindowIcon& icon = shell.context().default_window_icon;
    if (icon.rgba.empty()) return fail("failed to load tray icon");
    TrayLayout layout{icon.rgba, WindowIcon::size, "Quorin", tray_menu()};
    auto created = tray.create_tray(
        layout, [&shell](std::string_view id) { handle_tray_menu_event(shell, id); },
        [&shell](const TrayIconEvent& event) { handle_tray_icon_event(shell, event); },
        [&shell](TrayStatus status) {
            if (status == TrayStatus::NoTrayArea && shell.options().errors) {
                *shell.options().errors << no_tray_message << std::endl;
            }
        });
    if (!created) return fail(created.error());

    // 6. Close-to-hide.
    windows.set_close_handler(main_window_label, [&shell] { return handle_main_window_event(shell); });
    windows.set_window_key_handler(
        [&shell](std::string_view label, const KeyCombo& combo) { return handle_window_key(shell, label, combo); });
    // The quick-note window is made ready once the main page has loaded.
    windows.set_page_loaded_handler([&shell](std::string_view label) { window_page_loaded(shell, label); });
    windows.set_page_crashed_handler([&shell](std::string_view label) { window_page_crashed(shell, label); });

    // 7, 8. A start at login with start-minimized on keeps the window hidden.
    if (is_autostart_launch(shell.options().args) && start_minimized) {
        (void)windows.hide_window(main_window_label);
    }
    return {};
}

}  // namespace quorin
