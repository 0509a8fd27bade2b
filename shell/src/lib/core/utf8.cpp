/*
 * Checks, decodes and repairs UTF-8, and trims ASCII white space. One decoder judges a single
 * character, and the validating, single-character and repairing functions all build on it, so they
 * agree on what is well formed.
 */
#include "core/utf8.h"

namespace quorin {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// The well-formed character at `at`, or nothing.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
    // The caller must pass an `at` inside the text; this read is not checked.
    auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) return Decoded{b, 1};
    std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || at + len > text.size()) return std::nullopt;
    char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[at + k]);
        if ((c >> 6) != 0x2) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    constexpr char32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and belongs
    // in one byte.
    if (cp < min_for_length[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, len};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto d = decode_at(text, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

std::optional<char32_t> single_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto d = decode_at(text, 0);
    if (!d || d->length != text.size()) return std::nullopt;
    return d->code_point;
}

std::string replace_invalid_utf8(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (auto d = decode_at(text, i)) {
            out.append(text.substr(i, d->length));
            i += d->length;
            continue;
        }
        // E2 82 41 becomes one replacement followed by "A", because the skip stops at the first
        // byte that is not a continuation.
        out += replacement;
        // The continuation bytes that belonged to the broken sequence go with it.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

std::string_view trim_ascii_whitespace(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // The result is a view into `text`, so it must not outlive the caller's buffer.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace quorin
