#pragma once
// Global shortcuts: key combinations that reach the program whichever
// program has the keyboard.

#include <functional>

#include "core/result.h"
#include "platform/keyCombo.h"

namespace quorin {

enum class KeyState { Pressed, Released };
using ShortcutHandler = std::function<void(KeyState)>;

class Shortcuts {
public:
    virtual ~Shortcuts() = default;

    // Main thread only.
    Result<void> register_shortcut(const KeyCombo& combo, ShortcutHandler handler);
    Result<void> unregister_shortcut(const KeyCombo& combo);

protected:
    virtual Result<void> register_shortcut_impl(const KeyCombo& combo, ShortcutHandler handler) = 0;
    virtual Result<void> unregister_shortcut_impl(const KeyCombo& combo) = 0;
};

}  // namespace quorin
