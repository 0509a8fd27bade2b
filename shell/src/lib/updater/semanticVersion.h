#pragma once
// Semantic versions as releases are numbered: MAJOR.MINOR.PATCH with an
// optional pre-release (-rc.1) and build metadata (+exp.sha.5114f85).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::string build;                     // kept, but never part of the order

    /**
     * Precedence: the numbers first; a pre-release comes before its release;
     * pre-release identifiers compare one by one (numbers as numbers, below
     * any text; text by ASCII), and a longer list wins a tie. Build metadata
     * is ignored, so 1.0.0+a and 1.0.0+b are equivalent.
     */
    friend std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
        return (a <=> b) == std::weak_ordering::equivalent;
    }
};

/** Parses a strict semantic version; nothing for any other text (no "v" prefix, no leading zeros). */
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace quorin
