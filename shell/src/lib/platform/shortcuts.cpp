/*
 * Turns away a key combination without a keysym, then hands registering to the backend;
 * unregistering is forwarded without that check.
 */
#include "platform/shortcuts.h"

namespace quorin {

Result<void> Shortcuts::register_shortcut(const KeyCombo& combo, ShortcutHandler handler) {
    if (combo.keysym.empty()) return fail("a shortcut needs a key");
    return register_shortcut_impl(combo, std::move(handler));
}

Result<void> Shortcuts::unregister_shortcut(const KeyCombo& combo) { return unregister_shortcut_impl(combo); }

}  // namespace quorin
