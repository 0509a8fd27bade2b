#pragma once
// Replacing a file so that readers see either the old or the new one whole,
// never a mix and never nothing, even across a crash or power loss.

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace quorin {

/**
 * Writes `contents` to a new file beside `path`, gives it the mode of the
 * file it replaces, flushes it to disk and renames it over `path` (then
 * flushes the folder). On any failure the new file is removed and `path`
 * is left as it was.
 */
Result<void> replace_file_atomically(const std::string& path, std::span<const std::uint8_t> contents);

}  // namespace quorin
