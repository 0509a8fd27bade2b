/*
 * Locates two small text files in the user's configuration folder, and reads and writes such
 * files. A missing folder travels as an empty path, which reads as empty text and makes a write do
 * nothing, so callers needn't check for it.
 */
#include "app/settingsFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "config/userFolders.h"
#include "core/utf8.h"
#include "shell/shell.h"

namespace quorin {
namespace {

std::optional<std::string> settings_file(const Shell& shell, const char* name) {
    std::string folder = user_config_folder(shell.context().identity.identifier);
    if (folder.empty()) return std::nullopt;
    return folder + "/" + name;
}

}  // namespace

std::optional<std::string> get_config_path(const Shell& shell) { return settings_file(shell, "shortcut.txt"); }

std::optional<std::string> get_minimized_config_path(const Shell& shell) {
    return settings_file(shell, "start_minimized.txt");
}

std::string read_settings_text(const std::optional<std::string>& path) {
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Unreadable or invalid text gives the same empty result as a missing file; callers can't tell
    // them apart.
    if (in.bad() || !is_valid_utf8(text)) return {};
    return std::string(trim_ascii_whitespace(text));
}

void write_settings_text(const std::optional<std::string>& path, std::string_view text) {
    if (!path) return;
    std::error_code ignored;
    // Opening a file for writing doesn't create its folder. An error here isn't thrown; the open
    // below then fails and nothing is written.
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ignored);
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace quorin
