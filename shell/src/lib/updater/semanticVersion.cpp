/*
 * Parses strict semantic versions and orders them by precedence. The parser cuts the text from the
 * back, first build metadata, then pre-release, and what remains must be exactly three numbers.
 * The comparison relies on what the parser guarantees, namely that numeric pre-release identifiers
 * have no leading zeros.
 */
#include "updater/semanticVersion.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quorin {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Refuses leading zeros ("01", though "0" is fine) and values that do not fit in 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Gives at least one part and keeps empty ones: "1..2" becomes "1", "" and "2". The parser's
// checks then refuse the empty part.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

std::weak_ordering compare_identifiers(const std::string& a, const std::string& b) {
    bool a_numeric = is_digits(a), b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Equal length without leading zeros: the text order is the number order.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

// For example, 1.0.0-rc.2 < 1.0.0-rc.10 < 1.0.0 < 1.0.1.
std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    // All shared identifiers are equal, so the shorter list ranks lower: rc before rc.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    // Build metadata goes first because it may contain '-': 1.0.0+a-b has no pre-release.
    if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (std::string_view id : split(build, '.')) {
            if (!is_identifier(id)) return std::nullopt;
        }
        v.build = build;
        text = text.substr(0, plus);
    }
    // Only the first '-' separates, so 1.0.0-x-y has the single identifier "x-y".
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (std::string_view id : split(text.substr(dash + 1), '.')) {
            // Only all-digit identifiers are held to this: "01" is refused, "0a" is not.
            bool leading_zero = is_digits(id) && id.size() > 1 && id.front() == '0';
            if (!is_identifier(id) || leading_zero) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace quorin
