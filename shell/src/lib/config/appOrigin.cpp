#include "config/appOrigin.h"

namespace quorin {

std::string app_page_url(std::string_view page, std::string_view origin) {
    // The start page lives at the bare origin so that the router starts at
    // its home route.
    while (page.starts_with('/')) page.remove_prefix(1);
    if (page == "index.html") page = {};
    return std::string(origin) + "/" + std::string(page);
}

bool is_app_url(std::string_view url, std::string_view origin) {
    if (origin.empty() || !url.starts_with(origin)) return false;
    std::string_view rest = url.substr(origin.size());
    // "quorin://app.evil", "quorin://app:1" or "http://127.0.0.1:14201" are
    // other origins.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string app_url_path(std::string_view url) {
    std::string_view rest = url.substr(url.starts_with(app_origin) ? app_origin.size() : 0);
    std::size_t end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    if (rest.empty()) return "/";
    return std::string(rest);
}

}  // namespace quorin
