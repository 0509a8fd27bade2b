#pragma once

#include <string>

namespace quorin {

/** A key combination in the desktop's terms (see shortcut/accelerator.h). */
struct KeyCombo {
    bool ctrl = false, alt = false, shift = false, super = false;
    std::string keysym;  // X keysym name: "space", "a", "F5", "exclam"
    bool operator==(const KeyCombo&) const = default;
};

}  // namespace quorin
