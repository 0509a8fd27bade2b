#include "assets/assetService.h"

#include <array>

#include "assets/contentType.h"

namespace quorin {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there do
// not form one (overlong forms and surrogates included).
std::size_t utf8_sequence_length(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return len;
}

// Replaces every maximal invalid part with one U+FFFD.
std::string replace_invalid_utf8(const std::string& raw) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t len = utf8_sequence_length(raw, i);
        if (len == 0) {
            out += replacement;
            // Skip the continuation bytes that belonged to the broken sequence.
            ++i;
            while (i < raw.size() && (static_cast<unsigned char>(raw[i]) & 0xC0) == 0x80 &&
                   utf8_sequence_length(raw, i) == 0) {
                ++i;
            }
            continue;
        }
        out.append(raw, i, len);
        i += len;
    }
    return out;
}

AssetResponse error_response(std::string message, std::string_view origin) {
    AssetResponse r;
    r.status = 500;
    r.content_type = "text/plain";
    r.body.assign(message.begin(), message.end());
    r.headers.emplace_back("Content-Type", r.content_type);
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    return r;
}

}  // namespace

std::string percent_decode_lossy(std::string_view path) {
    std::string raw;
    raw.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = hex_value(path[i + 1]);
            int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        raw += path[i];
    }
    return replace_invalid_utf8(raw);
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view origin) {
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode_lossy(path);
    if (decoded.empty()) {
        decoded = "index.html";
    } else if (decoded.front() == '/') {
        decoded.erase(0, 1);
    }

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
    if (!found) return error_response("asset not found: /" + decoded, origin);

    auto bytes = table.read(*found);
    if (!bytes) return error_response(bytes.error(), origin);

    AssetResponse r;
    r.content_type = std::string(content_type_for(decoded, bytes.value()));
    r.headers.emplace_back("Content-Type", r.content_type);
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    r.body = std::move(bytes).value();
    return r;
}

}  // namespace quorin
