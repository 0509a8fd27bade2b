/*
 * Picks a content type for a path and its bytes. The extension is cut from the path first, because
 * svg is settled by it alone; other files go through the signature table, then the WebP,
 * embedded-font and HTML checks, and the extension table answers when none of them match. The code
 * keeps no state, and the views it returns point at string literals, so they stay valid after the
 * call.
 */
#include "assets/contentType.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace quorin {
namespace {

struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// Files the web build can contain, and a few that a page might add later.
// Fonts keep the types their loaders have always been served with.
constexpr std::array signatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    Signature{0, "OTTO"sv, "application/font-sfnt"},
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1f\x8b"sv, "application/gzip"},
    Signature{0, "\x00" "asm"sv, "application/wasm"},
};

bool starts_with_at(std::span<const std::uint8_t> bytes, const Signature& s) {
    // Too few bytes is a plain mismatch, so an empty file matches no signature and the reads below
    // stay in range.
    if (bytes.size() < s.offset + s.magic.size()) return false;
    // The cast matters where char is signed: there '\x89' is negative and would not equal the byte
    // 0x89 (137).
    return std::equal(s.magic.begin(), s.magic.end(), bytes.begin() + s.offset,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool looks_like_html(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && std::isspace(bytes[i])) ++i;
    std::string head;
    // Fourteen characters is the length of "<!doctype html", the longer of the two prefixes, so a
    // large file is not copied. Lowercasing lets "<!DOCTYPE HTML" match too.
    for (; i < bytes.size() && head.size() < 14; ++i) head += static_cast<char>(std::tolower(bytes[i]));
    return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// An embedded OpenType font has its magic deep in the header; the version
// field is checked too so that a text file with "LP" at that place is not
// taken for a font.
bool looks_like_eot(std::span<const std::uint8_t> bytes) {
    if (!starts_with_at(bytes, Signature{34, "LP", {}})) return false;
    // The sv suffix keeps the zero bytes: built from a plain literal, this magic would end at its
    // first zero, be empty and match any file long enough.
    return starts_with_at(bytes, Signature{8, "\x00\x00\x01\x00"sv, {}}) ||
           starts_with_at(bytes, Signature{8, "\x01\x00\x02\x00"sv, {}}) ||
           starts_with_at(bytes, Signature{8, "\x02\x00\x02\x00"sv, {}});
}

std::string_view sniff(std::span<const std::uint8_t> bytes) {
    for (const Signature& s : signatures) {
        if (starts_with_at(bytes, s)) return s.type;
    }
    // RIFF is a container shared with other formats, so the form name at offset 8, after the four
    // size bytes, must match as well.
    if (starts_with_at(bytes, Signature{0, "RIFF", {}}) && starts_with_at(bytes, Signature{8, "WEBP", {}})) {
        return "image/webp";
    }
    if (looks_like_eot(bytes)) return "application/octet-stream";
    if (looks_like_html(bytes)) return "text/html";
    return {};
}

std::string_view extension_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/page" has no extension, while
    // "v1.2/app.js" gives "js".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

std::string_view type_by_extension(std::string_view ext) {
    struct Rule {
        std::string_view ext, type;
    };
    static constexpr std::array rules{
        Rule{"css", "text/css"},        Rule{"less", "text/css"},
        Rule{"sass", "text/css"},       Rule{"styl", "text/css"},
        Rule{"csv", "text/csv"},        Rule{"html", "text/html"},
        Rule{"ico", "image/vnd.microsoft.icon"},
        Rule{"js", "text/javascript"},  Rule{"mjs", "text/javascript"},
        Rule{"json", "application/json"},
        Rule{"jsonld", "application/ld+json"},
        Rule{"mp4", "video/mp4"},       Rule{"bin", "application/octet-stream"},
        Rule{"rtf", "application/rtf"}, Rule{"svg", "image/svg+xml"},
        Rule{"txt", "text/plain"},
    };
    for (const Rule& r : rules) {
        // The match is exact and case-sensitive, so "JS" falls through to text/html.
        if (r.ext == ext) return r.type;
    }
    return "text/html";
}

}  // namespace

std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
    std::string_view ext = extension_of(path);
    if (ext == "svg") return type_by_extension(ext);
    std::string_view sniffed = sniff(bytes);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
    return type_by_extension(ext);
}

}  // namespace quorin
