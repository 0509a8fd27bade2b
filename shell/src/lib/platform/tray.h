#pragma once
// The program's icon in the desktop's tray, with its menu.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorin {

struct TrayMenuEntry {
    std::string id;       // empty for a separator
    std::string text;
    bool separator = false;
};

struct TrayLayout {
    std::span<const std::uint8_t> icon_rgba;  // square, 8-bit RGBA
    int icon_size = 0;
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };
struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};
using TrayMenuHandler = std::function<void(std::string_view id)>;
using TrayIconHandler = std::function<void(const TrayIconEvent&)>;

/** Whether the desktop shows the tray icon now. */
enum class TrayStatus { Shown, NoTrayArea };
using TrayStatusHandler = std::function<void(TrayStatus)>;

class Tray {
public:
    virtual ~Tray() = default;

    /**
     * Puts the icon with its menu in the desktop's tray for the rest of the
     * run. Asking the desktop takes a while: `on_status` hears once, later,
     * whether the icon is shown. Main thread only.
     */
    Result<void> create_tray(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                             TrayStatusHandler on_status);

protected:
    virtual Result<void> create_tray_impl(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                                          TrayStatusHandler on_status) = 0;

private:
    bool has_tray_ = false;
};

}  // namespace quorin
