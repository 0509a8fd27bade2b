/*
 * Checks the whole tray layout before the backend sees it, and lets one tray be created per
 * object.
 */
#include "platform/tray.h"

namespace quorin {

Result<void> Tray::create_tray(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                               TrayStatusHandler on_status) {
    if (has_tray_) return fail("the tray icon exists already");
    // The sign is tested first because a negative size would convert to a huge size_t; a size of
    // 32 needs 32 * 32 * 4 = 4096 bytes.
    if (layout.icon_size <= 0 ||
        layout.icon_rgba.size() != static_cast<std::size_t>(layout.icon_size) * static_cast<std::size_t>(layout.icon_size) * 4) {
        return fail("failed to load tray icon");
    }
    for (const TrayMenuEntry& entry : layout.menu) {
        if (!entry.separator && (entry.id.empty() || entry.text.empty())) {
            return fail("a tray menu item needs an id and a text");
        }
    }
    auto created = create_tray_impl(layout, std::move(on_menu), std::move(on_icon), std::move(on_status));
    // A failed creation leaves this false, so the caller may try again.
    has_tray_ = created.ok();
    return created;
}

}  // namespace quorin
