#pragma once
// Small text rules shared by the settings files, the file commands and the
// asset service.

#include <optional>
#include <string>
#include <string_view>

namespace quorin {

/** True when `text` is well-formed UTF-8 (no overlong forms, no surrogates). */
bool is_valid_utf8(std::string_view text);

/** The code point of a text that is exactly one well-formed character. */
std::optional<char32_t> single_code_point(std::string_view text);

/** `text` with every maximal invalid part replaced by one U+FFFD. */
std::string replace_invalid_utf8(std::string_view text);

/** `text` without ASCII white space at either end. */
std::string_view trim_ascii_whitespace(std::string_view text);

}  // namespace quorin
