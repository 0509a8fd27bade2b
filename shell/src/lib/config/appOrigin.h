#pragma once
// The application's own origin: pages are served from the custom scheme
// "quorin" at host "app", so every in-app route has a real URL that a reload
// keeps. A development build takes its pages from a loopback development
// server instead; its origin then stands where app_origin stands here.

#include <string>
#include <string_view>

namespace quorin {

inline constexpr std::string_view app_scheme = "quorin";
inline constexpr std::string_view app_origin = "quorin://app";

/** The address a window opens for its configured page, under `origin`. */
std::string app_page_url(std::string_view page, std::string_view origin = app_origin);

/** True for addresses under `origin` (the application's own pages). */
bool is_app_url(std::string_view url, std::string_view origin = app_origin);

/** The path of an app URL, without query and fragment ("/" at least). */
std::string app_url_path(std::string_view url);

}  // namespace quorin
