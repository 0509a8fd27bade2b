#pragma once
// The release check: where the updater asks for a newer release, and how it
// reads the answer.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorin {

/** The platform name the release check and the `platforms` map use. */
inline constexpr std::string_view update_target = "linux";

/** The endpoint with its {{target}} and {{current_version}} filled in. */
std::string release_check_url(std::string_view endpoint, std::string_view target, std::string_view current_version);

/** A release the server offers for this platform. */
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;        // the package
    std::string signature;  // its minisign signature
};

/**
 * Reads the release-check answer: nothing for 204, the release for a 2xx
 * with a release object, an error for any other status or an unusable
 * release. Whether the release is newer is the caller's question.
 */
Result<std::optional<Release>> read_release_reply(long status, std::string_view body, std::string_view target);

/** Whether `offered` is a newer semantic version than `current`; an error when either does not parse. */
Result<bool> is_newer_version(std::string_view offered, std::string_view current);

}  // namespace quorin
