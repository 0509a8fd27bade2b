/*
 * Turns a URL path into a response from the embedded asset table. The path is decoded and tried
 * under four keys, and the first record found is decompressed and sent. The last key is the start
 * page, so an unknown path gets that page with status 200; a 500 means that even this is absent or
 * that the entry does not decompress.
 */
#include "assets/assetService.h"

#include <array>

#include "assets/contentType.h"
#include "core/utf8.h"

namespace quorin {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

AssetResponse error_response(std::string message, std::string_view origin, std::string_view content_policy) {
    AssetResponse r;
    r.status = 500;
    r.content_type = "text/plain";
    r.body.assign(message.begin(), message.end());
    r.headers.emplace_back("Content-Type", r.content_type);
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    if (!content_policy.empty()) r.headers.emplace_back("Content-Security-Policy", std::string(content_policy));
    return r;
}

}  // namespace

std::string percent_decode_lossy(std::string_view path) {
    std::string raw;
    raw.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Two characters must follow the sign; a cut-off "%4" or a non-hex "%zz" is copied as it
        // stands.
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = hex_value(path[i + 1]);
            int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, the slash.
                raw += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        raw += path[i];
    }
    // Checked once all bytes are joined, since one character may span several escapes, as in
    // "%C3%A9".
    return replace_invalid_utf8(raw);
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view origin,
                          std::string_view content_policy) {
    // "/docs/" is looked up as "/docs", and "/" becomes empty, which selects index.html below.
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode_lossy(path);
    if (decoded.empty()) {
        decoded = "index.html";
    } else if (decoded.front() == '/') {
        decoded.erase(0, 1);
    }

    // Order decides: "/notes" tries "/notes", "/notes.html", "/notes/index.html", then
    // "/index.html".
    const std::array<std::string, 4> candidates{
        "/" + decoded,
        "/" + decoded + ".html",
        "/" + decoded + "/index.html",
        "/index.html",
    };
    const AssetRecord* found = nullptr;
    for (const std::string& key : candidates) {
        if ((found = table.find(key))) break;
    }
    if (!found) return error_response("asset not found: /" + decoded, origin, content_policy);

    auto bytes = table.read(*found);
    if (!bytes) return error_response(bytes.error(), origin, content_policy);

    AssetResponse r;
    // Goes by the requested path and the bytes, not by the key that matched; the bytes are moved
    // out only afterwards.
    r.content_type = std::string(content_type_for(decoded, bytes.value()));
    r.headers.emplace_back("Content-Type", r.content_type);
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    // On every file, not only pages: workers take their rules from their own script's answer.
    if (!content_policy.empty()) r.headers.emplace_back("Content-Security-Policy", std::string(content_policy));
    r.body = std::move(bytes).value();
    return r;
}

}  // namespace quorin
