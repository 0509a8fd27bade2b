/*
 * Answers a handful of commands by name: reading and changing two settings, opening the quick-note
 * window, showing a notification and giving a version text. handle_shell_command picks the branch,
 * and commands with arguments go to helpers that check those arguments before they touch anything.
 * A changed setting goes first into the shared state, which the get commands read, and then to its
 * settings file.
 */
#include "shell/shellCommands.h"

#include <nlohmann/json.hpp>

#include "shell/commandArgs.h"
#include "shell/settingsFiles.h"
#include "shell/setupShell.h"
#include "shell/windows.h"
#include "shortcut/accelerator.h"

namespace quorin {
namespace {

// The native command's own version text; the pages show the configured
// version, which app.version answers.
constexpr const char* native_version_text = "0.1.5";

CommandResult set_start_minimized(Shell& shell, const CommandCall& call) {
    auto enabled = bool_arg(call, "enabled");
    if (!enabled) return fail(enabled.error());
    shell.state().get<StartupConfig>().start_minimized.set(enabled.value());
    write_settings_text(get_minimized_config_path(shell), enabled.value() ? "true" : "false");
    return null_answer;
}

// Swaps the registered shortcut. The new text is parsed before the old shortcut is given up, so a
// malformed one leaves the current shortcut in force; state and file change only after the
// registration has succeeded.
CommandResult set_quick_note_shortcut(Shell& shell, const CommandCall& call) {
    auto text = string_arg(call, "shortcut");
    if (!text) return fail(text.error());
    std::string current = shell.state().get<ShortcutConfig>().shortcut.get();

    auto next = parse_accelerator(text.value());
    if (!next) return fail("Invalid shortcut format: " + next.error());

    Platform& platform = shell.platform();
    auto previous = parse_accelerator(current);
    // Given up before the new one is registered, since both texts may name the same keys, as
    // "Ctrl+N" and "control+n" do.
    if (previous) (void)platform.unregister_shortcut(previous.value());
    if (auto registered = platform.register_shortcut(next.value(), quick_note_shortcut_handler(shell)); !registered) {
        // The old shortcut goes on working.
        if (previous) (void)platform.register_shortcut(previous.value(), quick_note_shortcut_handler(shell));
        return fail("Failed to register shortcut: " + registered.error());
    }

    // Kept in the spelling the page sent, which get_quick_note_shortcut then gives back.
    shell.state().get<ShortcutConfig>().shortcut.set(text.value());
    write_settings_text(get_config_path(shell), text.value());
    return null_answer;
}

CommandResult send_notification(Shell& shell, const CommandCall& call) {
    auto title = string_arg(call, "title");
    if (!title) return fail(title.error());
    auto body = string_arg(call, "body");
    if (!body) return fail(body.error());
    if (auto shown = shell.platform().show_notification(title.value(), body.value()); !shown) {
        return fail(shown.error());
    }
    return null_answer;
}

}  // namespace

std::optional<CommandResult> handle_shell_command(Shell& shell, const CommandCall& call) {
    const std::string_view name = call.name;
    if (name == "get_quick_note_shortcut") {
        // dump() adds the quotes and escapes that make the text a JSON string; the bare true and
        // false below are JSON already.
        return nlohmann::json(shell.state().get<ShortcutConfig>().shortcut.get()).dump();
    }
    if (name == "set_quick_note_shortcut") return set_quick_note_shortcut(shell, call);
    if (name == "get_start_minimized") {
        return std::string(shell.state().get<StartupConfig>().start_minimized.get() ? "true" : "false");
    }
    if (name == "set_start_minimized") return set_start_minimized(shell, call);
    if (name == "open_quick_note") {
        open_quick_note_window(shell);
        return null_answer;
    }
    if (name == "send_notification") return send_notification(shell, call);
    if (name == "get_app_version") return nlohmann::json(native_version_text).dump();
    // No result at all, unlike a failed one, tells the caller that the name was not handled here.
    return std::nullopt;
}

}  // namespace quorin
