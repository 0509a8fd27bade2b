#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorin {

/**
 * The content type of an answer: by the requested path's extension for SVG,
 * else by the file's signature when it names something other than plain
 * text, else by the extension (unknown extensions and none: "text/html").
 */
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace quorin
