#pragma once
// Global shortcuts on X11: key grabs on the root window.
//
// The grabs freeze the keyboard when they fire (a synchronous grab): the X
// server keeps every key typed after the shortcut until the shell lets the
// keyboard go. So a handler can bring a window forward and give it the
// focus before any of those keys is routed, and none reaches the window
// that had the keyboard before. Unless the handler asks to keep it frozen,
// the keyboard goes on at once when the handler returns.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shortcuts.h"

typedef struct _GdkDisplay GdkDisplay;

namespace quorin {

class GlobalShortcuts {
public:
    ~GlobalShortcuts();

    /** False when the display is not X11: there are no global shortcuts then. */
    bool start(GdkDisplay* display);
    bool available() const { return display_ != nullptr; }

    Result<void> bind(const KeyCombo& combo, ShortcutHandler handler);
    Result<void> unbind(const KeyCombo& combo);

    /** The X time of the press whose handler runs now; 0 outside a handler. */
    std::uint32_t press_time() const { return in_press_ ? press_time_ : 0; }
    /**
     * Inside a handler: the keyboard stays frozen after it returns, until
     * thaw() or `limit_ms` have passed, so the keys typed meanwhile wait
     * for the focus to move. False outside a handler.
     */
    bool keep_frozen(unsigned limit_ms);
    bool frozen() const { return frozen_; }
    /** Lets the keys typed since the shortcut go, to whatever has the focus now. */
    void thaw();

private:
    struct Binding {
        KeyCombo combo;
        int keycode = 0;
        unsigned modifiers = 0;
        ShortcutHandler handler;
    };
    static int on_x_event(void* xevent, void* event, void* data);
    int handle(void* xevent);

    GdkDisplay* display_ = nullptr;
    std::vector<Binding> bindings_;
    bool in_press_ = false;
    bool keep_ = false;
    unsigned keep_limit_ms_ = 0;
    bool frozen_ = false;
    std::uint32_t press_time_ = 0;
    unsigned thaw_timer_ = 0;
};

}  // namespace quorin
