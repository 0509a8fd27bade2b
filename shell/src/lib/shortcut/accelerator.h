#pragma once
// Accelerator texts of the global shortcut ("Ctrl+Space", "Ctrl+Shift+K",
// "Alt+F5"): modifiers and one key joined by "+". Accepts every text the
// settings page's shortcut recorder writes: the modifiers Ctrl, Alt, Shift
// and Super, and the key names the web view reports for a key press
// ("Space", "A", "7", "Up", "Escape", "Enter", "F12", "!", ...).

#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/keyCombo.h"

namespace quorin {

/** The key combination of `text`, or the reason it is not one. */
Result<KeyCombo> parse_accelerator(std::string_view text);

/** The key names of the shared key table, as the recorder writes them ("Space", "Up", "PageDown"). */
std::vector<std::string_view> accelerator_key_names();

}  // namespace quorin
