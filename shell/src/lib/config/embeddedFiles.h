#pragma once
// Files compiled into the executable next to the asset table.

#include <cstdint>
#include <span>
#include <string_view>

namespace quorin {

/** The page script that hands target="_blank" links to the opener. */
std::string_view open_links_script();

/** The page script that hands Ctrl+Q back to the shell once the page has taken the keys before it. */
std::string_view quit_key_script();

/** The default window icon: 32 x 32 RGBA pixels. */
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace quorin
