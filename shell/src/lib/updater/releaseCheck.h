#pragma once
// The release check: where the updater asks for a newer release, and how it
// reads the answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorin {

/** The platform name the release check and the `platforms` map use. */
inline constexpr std::string_view update_target = "linux";

/** A release-check answer is a small JSON object; anything longer is refused unread. */
inline constexpr std::uint64_t max_release_reply_bytes = 1024 * 1024;
/** Far above the program's real size, far below what would exhaust the memory it is held in. */
inline constexpr std::uint64_t max_package_bytes = 512 * 1024 * 1024;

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

/**
 * Whether a package's signed trusted comment names `version`: as one of its
 * words (split at white space), exactly, so "quorin 0.2.0 linux" names
 * 0.2.0 but neither 0.2 nor 0.2.0-rc.1. The comment is signed with the
 * package, so this ties the offered version to the signed file.
 */
bool trusted_comment_names_version(std::string_view comment, std::string_view version);

/** Whether a package may be fetched from `url`: https, or plain http only on this machine (loopback). */
bool is_allowed_package_url(std::string_view url);

/** Whether `offered` is a newer semantic version than `current`; an error when either does not parse. */
Result<bool> is_newer_version(std::string_view offered, std::string_view current);

}  // namespace quorin
