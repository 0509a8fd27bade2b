#pragma once
// Answers the web views' requests under the application's own origin from
// the embedded asset table. Any path is answered: unknown ones with the
// start page, so that a reload of an in-app route keeps the route.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/assetTable.h"

namespace quorin {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

/** Percent-decodes a URL path; bytes that are not valid UTF-8 become U+FFFD. */
std::string percent_decode_lossy(std::string_view path);

/**
 * Answers a request for `path` (the URL path after the origin, query and
 * fragment already removed) made by a page of `origin`. A non-empty
 * `content_policy` goes with every answer as its Content-Security-Policy.
 */
AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view origin,
                          std::string_view content_policy = {});

}  // namespace quorin
