/*
 * Builds per-user folder paths from the environment, read afresh on each call. The public
 * functions differ only in the variable, fallback and last component they hand to one helper,
 * which creates nothing on disk.
 */
#include "config/userFolders.h"

#include <cstdlib>

namespace quorin {
namespace {

std::string folder(const char* xdg_variable, std::string_view home_fallback, std::string_view identifier) {
    std::string base;
    const char* xdg = std::getenv(xdg_variable);
    // Relative values are invalid by the XDG rules and must be ignored.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        // With HOME=/home/u and no XDG_DATA_HOME, the data folder becomes /home/u/.local/share/
        // plus the identifier.
        base = std::string(home) + "/" + std::string(home_fallback);
    } else {
        return {};
    }
    return base + "/" + std::string(identifier);
}

}  // namespace

std::string user_data_folder(std::string_view identifier) {
    return folder("XDG_DATA_HOME", ".local/share", identifier);
}

std::string user_cache_folder(std::string_view identifier) {
    return folder("XDG_CACHE_HOME", ".cache", identifier);
}

std::string user_config_folder(std::string_view identifier) {
    return folder("XDG_CONFIG_HOME", ".config", identifier);
}

// The fixed name replaces the identifier, since this folder is shared by all programs.
std::string user_autostart_folder() { return folder("XDG_CONFIG_HOME", ".config", "autostart"); }

}  // namespace quorin
