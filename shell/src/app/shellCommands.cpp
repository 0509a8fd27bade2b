/*
 * Builds the table of native commands that pages call, with the longer bodies as functions of
 * their own. A body reads its arguments first, so a bad one ends the call before anything changes.
 * Both settings live twice: in the shell state, which the getters answer from, and in a text file
 * that setup_shell reads at the next start. The setters change the state first and then write the
 * file, whose failure is not reported to the page.
 */
#include "app/shellCommands.h"

#include <nlohmann/json.hpp>

#include "app/settingsFiles.h"
#include "app/setupShell.h"
#include "app/windows.h"
#include "shell/commandArgs.h"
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
    // setup_shell takes only the exact word "true" as on, so the file must hold that spelling.
    write_settings_text(get_minimized_config_path(shell), enabled.value() ? "true" : "false");
    return null_answer;
}

CommandResult set_quick_note_shortcut(Shortcuts& shortcuts, Shell& shell, const CommandCall& call) {
    auto text = string_arg(call, "shortcut");
    if (!text) return fail(text.error());
    std::string current = shell.state().get<ShortcutConfig>().shortcut.get();

    // Parsed before the old shortcut is touched: a malformed text leaves registration, state and
    // file as they were.
    auto next = parse_accelerator(text.value());
    if (!next) return fail("Invalid shortcut format: " + next.error());

    // The stored text may itself not parse, as setup_shell keeps it regardless; then there is
    // nothing to unregister or restore.
    auto previous = parse_accelerator(current);
    if (previous) (void)shortcuts.unregister_shortcut(previous.value());
    if (auto registered = shortcuts.register_shortcut(next.value(), quick_note_shortcut_handler(shell)); !registered) {
        // The old shortcut goes on working.
        if (previous) (void)shortcuts.register_shortcut(previous.value(), quick_note_shortcut_handler(shell));
        return fail("Failed to register shortcut: " + registered.error());
    }

    // Reached only after registration succeeded, so a refused shortcut is neither answered by the
    // getter nor loaded at the next start.
    shell.state().get<ShortcutConfig>().shortcut.set(text.value());
    write_settings_text(get_config_path(shell), text.value());
    return null_answer;
}

void send_notification(DesktopServices& desktop, const CommandCall& call, CommandReply reply) {
    auto title = string_arg(call, "title");
    if (!title) return reply(fail(title.error()));
    auto body = string_arg(call, "body");
    if (!body) return reply(fail(body.error()));
    // The reply moves into the callback, so the page hears nothing until the desktop reports the
    // outcome.
    desktop.show_notification(title.value(), body.value(), [reply = std::move(reply)](Result<void> shown) {
        if (!shown) return reply(fail(shown.error()));
        reply(null_answer);
    });
}

}  // namespace

// The handlers keep references to both arguments, which must outlive the returned commands.
std::vector<Command> shell_commands(Shortcuts& shortcuts, DesktopServices& desktop) {
    constexpr Callers every = Callers::EveryWindow;
    return {
        {"get_quick_note_shortcut", every, AnswerNow([](Shell& shell, const CommandCall&) -> CommandResult {
             // Answers are JSON text: dump() adds the quotes and escapes a string needs, while the
             // bare true or false below is already valid JSON.
             return nlohmann::json(shell.state().get<ShortcutConfig>().shortcut.get()).dump();
         })},
        {"set_quick_note_shortcut", every,
         AnswerNow([&shortcuts = shortcuts](Shell& shell, const CommandCall& call) {
             return set_quick_note_shortcut(shortcuts, shell, call);
         })},
        {"get_start_minimized", every, AnswerNow([](Shell& shell, const CommandCall&) -> CommandResult {
             return std::string(shell.state().get<StartupConfig>().start_minimized.get() ? "true" : "false");
         })},
        {"set_start_minimized", every, AnswerNow(set_start_minimized)},
        {"open_quick_note", every, AnswerNow([](Shell& shell, const CommandCall&) -> CommandResult {
             open_quick_note_window(shell);
             return null_answer;
         })},
        {"send_notification", every,
         AnswerLater([&desktop = desktop](Shell&, const CommandCall& call, CommandReply reply) {
             send_notification(desktop, call, std::move(reply));
         })},
        {"get_app_version", every, AnswerNow([](Shell&, const CommandCall&) -> CommandResult {
             return nlohmann::json(native_version_text).dump();
         })},
    };
}

}  // namespace quorin
