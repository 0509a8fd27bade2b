#pragma once
// Per-user folders named after the application identifier, from the XDG
// base-directory variables with their usual fallbacks under $HOME. Empty
// when neither is set: the caller then has no folder to use.

#include <string>
#include <string_view>

namespace quorin {

std::string user_data_folder(std::string_view identifier);
std::string user_cache_folder(std::string_view identifier);
std::string user_config_folder(std::string_view identifier);
/** Where the desktop looks for programs to start at login ($XDG_CONFIG_HOME/autostart). */
std::string user_autostart_folder();

}  // namespace quorin
