#pragma once
// The shell's two settings files in the per-user configuration folder
// named after the application identifier ($XDG_CONFIG_HOME/com.quorin.desktop):
// shortcut.txt holds the quick-note accelerator, start_minimized.txt "true"
// or "false". Both are plain UTF-8 without a line end.

#include <optional>
#include <string>
#include <string_view>

namespace quorin {

class Shell;

/** shortcut.txt, or nothing when there is no configuration folder (no HOME). */
std::optional<std::string> get_config_path(const Shell& shell);
/** start_minimized.txt, or nothing when there is no configuration folder. */
std::optional<std::string> get_minimized_config_path(const Shell& shell);

/**
 * The file's text without white space at either end; empty when the file
 * is missing, unreadable or not UTF-8.
 */
std::string read_settings_text(const std::optional<std::string>& path);

/**
 * Replaces the file's content with `text`, creating its folder first.
 * Best effort: a failure leaves the old file and is not reported.
 */
void write_settings_text(const std::optional<std::string>& path, std::string_view text);

}  // namespace quorin
