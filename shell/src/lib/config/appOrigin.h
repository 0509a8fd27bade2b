#pragma once
// The application's own origin: pages are served from the custom scheme
// "quorin" at host "app", so every in-app route has a real URL that a reload
// keeps.

#include <string>
#include <string_view>

namespace quorin {

inline constexpr std::string_view app_scheme = "quorin";
inline constexpr std::string_view app_origin = "quorin://app";

/** The address a window opens for its configured page. */
std::string app_page_url(std::string_view page);

/** True for addresses under the application's own origin. */
bool is_app_url(std::string_view url);

/** The path of an app URL, without query and fragment ("/" at least). */
std::string app_url_path(std::string_view url);

}  // namespace quorin
