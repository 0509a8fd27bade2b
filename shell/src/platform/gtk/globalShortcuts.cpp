/*
 * Turns key combinations into X11 key grabs and runs their handlers when the keys arrive. start()
 * puts an event filter on the root window and must succeed before bind() can work. A press
 * reaching the filter is matched against the bindings by keycode and modifiers, and its handler
 * runs while the keyboard is frozen. Afterwards the keyboard is thawed at once, or, if the handler
 * called keep_frozen(), by a later thaw() or a timer.
 */
#include "gtk/globalShortcuts.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gtk/gtkPlatform.h"

namespace quorin {
namespace {

// Caps Lock, Num Lock and Scroll Lock must not stop a shortcut: each is
// grabbed with every combination of them.
constexpr unsigned lock_masks[] = {0, LockMask, Mod2Mask, Mod5Mask, LockMask | Mod2Mask, LockMask | Mod5Mask,
                                   Mod2Mask | Mod5Mask, LockMask | Mod2Mask | Mod5Mask};
// The modifiers that tell combinations apart; handle() drops all other state bits, the lock keys
// among them.
constexpr unsigned combo_masks = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

unsigned modifier_mask(const KeyCombo& combo) {
    return (combo.ctrl ? ControlMask : 0) | (combo.shift ? ShiftMask : 0) | (combo.alt ? Mod1Mask : 0) |
           (combo.super ? Mod4Mask : 0);
}

// "space", "k", "F5"; characters outside the usual names as "U00E4".
KeySym keysym_of(const std::string& name) {
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym != NoSymbol) return sym;
    // "U00E4" is read as hexadecimal 0xE4, the letter ä. A name with anything left after the
    // digits, such as "U00G", gives no key.
    if (name.size() > 1 && name[0] == 'U') {
        char* end = nullptr;
        unsigned long cp = std::strtoul(name.c_str() + 1, &end, 16);
        if (end && *end == '\0') return gdk_unicode_to_keyval(static_cast<guint32>(cp));
    }
    return NoSymbol;
}

std::string describe(const KeyCombo& combo) {
    std::string text;
    if (combo.ctrl) text += "Ctrl+";
    if (combo.alt) text += "Alt+";
    if (combo.shift) text += "Shift+";
    if (combo.super) text += "Super+";
    return text + combo.keysym;
}

}  // namespace

GlobalShortcuts::~GlobalShortcuts() {
    if (!display_) return;
    if (thaw_timer_) g_source_remove(thaw_timer_);
    thaw();
    // The filter holds a bare pointer to this object, so it must not outlive it.
    gdk_window_remove_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(on_x_event), this);
}

bool GlobalShortcuts::start(GdkDisplay* display) {
    // display_ stays null here, and that is what makes bind() refuse and available() answer false.
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    display_ = display;
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_add_filter(root, reinterpret_cast<GdkFilterFunc>(on_x_event), this);
    return true;
}

Result<void> GlobalShortcuts::bind(const KeyCombo& combo, ShortcutHandler handler) {
    if (!display_) return fail("global shortcuts need an X11 display");
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    KeySym sym = keysym_of(combo.keysym);
    // Keycode 0 stands for no key, both for an unknown name and for a symbol the current keyboard
    // layout lacks.
    int keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
    if (!keycode) return fail("the key combination " + describe(combo) + " has no key on this keyboard");
    unsigned modifiers = modifier_mask(combo);
    Window root = GDK_WINDOW_XID(gdk_get_default_root_window());

    // A refused grab is an X error, which would end the program by default. The trap collects it,
    // and popping the trap waits for the server's answer to the grabs.
    gdk_x11_display_error_trap_push(display_);
    for (unsigned locks : lock_masks) {
        XGrabKey(x, keycode, modifiers | locks, root, False, GrabModeAsync, GrabModeSync);
    }
    if (gdk_x11_display_error_trap_pop(display_) != 0) {
        // Another program holds it (at least with one of the lock keys).
        gdk_x11_display_error_trap_push(display_);
        // Some of the eight grabs may have succeeded, so all are undone; errors from this are of
        // no interest.
        for (unsigned locks : lock_masks) XUngrabKey(x, keycode, modifiers | locks, root);
        gdk_x11_display_error_trap_pop_ignored(display_);
        return fail("the key combination " + describe(combo) + " is taken by another program");
    }
    bindings_.push_back({combo, keycode, modifiers, std::move(handler)});
    return {};
}

Result<void> GlobalShortcuts::unbind(const KeyCombo& combo) {
    auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.combo == combo; });
    // Without a display nothing was ever bound, so this return also keeps a null display_ from
    // being used below.
    if (it == bindings_.end()) return fail(describe(combo) + " is not registered");
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    gdk_x11_display_error_trap_push(display_);
    // Uses the keycode and modifiers stored at bind time, so the same grabs are released even if
    // the keyboard layout has changed since.
    for (unsigned locks : lock_masks) XUngrabKey(x, it->keycode, it->modifiers | locks, root);
    gdk_x11_display_error_trap_pop_ignored(display_);
    bindings_.erase(it);
    return {};
}

bool GlobalShortcuts::keep_frozen(unsigned limit_ms) {
    // Only a press being handled can be prolonged: handle() reads keep_ right after the handler
    // returns.
    if (!in_press_) return false;
    keep_ = true;
    keep_limit_ms_ = limit_ms;
    return true;
}

void GlobalShortcuts::thaw() {
    // Cancelled first, so that an old time limit cannot cut short the freeze of a later press.
    if (thaw_timer_) {
        g_source_remove(thaw_timer_);
        thaw_timer_ = 0;
    }
    if (!frozen_ || !display_) return;
    frozen_ = false;
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    // Releases the frozen keyboard events. The flush sends the request now instead of leaving it
    // in Xlib's buffer.
    XAllowEvents(x, AsyncKeyboard, CurrentTime);
    XFlush(x);
}

int GlobalShortcuts::on_x_event(void* xevent, void*, void* data) {
    return static_cast<GlobalShortcuts*>(data)->handle(xevent);
}

int GlobalShortcuts::handle(void* raw) {
    auto* event = static_cast<XEvent*>(raw);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    // With Num Lock on, Ctrl+K arrives as ControlMask | Mod2Mask (4 + 16 = 20); masked, it is 4
    // again and equals the stored modifiers.
    unsigned held = key.state & combo_masks;
    auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) {
        return b.keycode == static_cast<int>(key.keycode) && b.modifiers == held;
    });
    if (event->type == KeyPress) {
        // The press froze the keyboard: whatever happens, it must go on again.
        frozen_ = true;
        keep_ = false;
        if (it != bindings_.end()) {
            ShortcutHandler handler = it->handler;  // copied: the handler may rebind
            in_press_ = true;
            press_time_ = static_cast<std::uint32_t>(key.time);
            handler(KeyState::Pressed);
            in_press_ = false;
        }
        if (!keep_) {
            thaw();
        } else if (!thaw_timer_) {
            // A window that never gets the focus must not keep the keyboard.
            thaw_timer_ = g_timeout_add(keep_limit_ms_, [](gpointer self) -> gboolean {
                auto* shortcuts = static_cast<GlobalShortcuts*>(self);
                // Returning G_SOURCE_REMOVE already ends this timer, so its id is cleared before
                // thaw() could remove it a second time.
                shortcuts->thaw_timer_ = 0;
                shortcuts->thaw();
                return G_SOURCE_REMOVE;
            }, this);
        }
        return GDK_FILTER_REMOVE;
    }
    // Releases set neither frozen_ nor the timer; one that matches no binding goes on to GDK.
    if (it == bindings_.end()) return GDK_FILTER_CONTINUE;
    ShortcutHandler handler = it->handler;
    handler(KeyState::Released);
    return GDK_FILTER_REMOVE;
}

Result<void> GtkPlatform::register_shortcut_impl(const KeyCombo& combo, ShortcutHandler handler) {
    return shortcuts_.bind(combo, std::move(handler));
}

Result<void> GtkPlatform::unregister_shortcut_impl(const KeyCombo& combo) { return shortcuts_.unbind(combo); }

}  // namespace quorin
