/*
 * Gives access to files linked into the executable, as views over the bytes between a start symbol
 * and an end symbol. Nothing is copied, and the views stay valid for the whole run.
 */
#include "config/embeddedFiles.h"

// Symbols of the files linked in by embedded.S.
extern "C" {
extern const char quorin_open_links_js[];
extern const char quorin_open_links_js_end[];
extern const char quorin_quit_key_js[];
extern const char quorin_quit_key_js_end[];
extern const std::uint8_t quorin_window_icon_rgba[];
extern const std::uint8_t quorin_window_icon_rgba_end[];
}

namespace quorin {

std::string_view open_links_script() {
    // The length comes from the symbols, not from a terminating zero.
    return {quorin_open_links_js, static_cast<std::size_t>(quorin_open_links_js_end - quorin_open_links_js)};
}

std::string_view quit_key_script() {
    return {quorin_quit_key_js, static_cast<std::size_t>(quorin_quit_key_js_end - quorin_quit_key_js)};
}

std::span<const std::uint8_t> window_icon_rgba() {
    return {quorin_window_icon_rgba, quorin_window_icon_rgba_end};
}

}  // namespace quorin
