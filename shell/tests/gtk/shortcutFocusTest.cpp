// The real backend's global shortcut on an X display of its own (Xvfb, no
// window manager): a shortcut that brings a window forward keeps the keys
// typed after it in the X server only until that window has the focus, and
// then lets them go, also to other programs.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtk/gtkPlatform.h"

namespace quorin {
namespace {

// Runs the platform's events until `done`, for at most `limit`.
template <typename Done>
bool run_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        usleep(5000);
    }
    return true;
}

std::string focused_window_name(Display* x) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    if (focus == None || focus == PointerRoot) return "";
    char* name = nullptr;
    if (!XFetchName(x, focus, &name) || !name) return "";
    std::string text = name;
    XFree(name);
    return text;
}

TEST(ShortcutFocus, KeysGoOnAsSoonAsTheWindowHasTheFocus) {
    GtkPlatform platform;
    auto opened = platform.open_display(WebSetup{.app_name = "Quorin test", .app_version = "1.0.0"});
    ASSERT_TRUE(opened) << opened.error();
    WindowRecord record;
    record.label = "note";
    record.title = "Shortcut window";
    record.width = 300;
    record.height = 200;
    record.center = true;
    record.visible = false;
    auto created = platform.create_window(record);
    ASSERT_TRUE(created) << created.error();
    bool pressed = false;
    // What the quick-note shortcut does.
    ASSERT_TRUE(platform.register_shortcut(KeyCombo{.ctrl = true, .keysym = "space"}, [&](KeyState state) {
        if (state != KeyState::Pressed) return;
        pressed = true;
        platform.hold_keys("note");
        (void)platform.show_window("note");
        (void)platform.focus_window("note");
    }));

    // Another program, with a shortcut of its own.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    Window root = DefaultRootWindow(other);
    KeyCode probe = XKeysymToKeycode(other, XK_F9);
    XGrabKey(other, probe, 0, root, False, GrabModeAsync, GrabModeAsync);
    // The pointer away from where the window appears: the focus comes by
    // the shell's request alone.
    XWarpPointer(other, None, root, 0, 0, 0, 0, 1, 1);
    XSync(other, False);
    auto key = [&](KeySym sym, bool down) {
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, sym), down, CurrentTime);
        XSync(other, False);
    };

    key(XK_Control_L, true);
    key(XK_space, true);
    ASSERT_TRUE(run_until([&] { return pressed && focused_window_name(other) == record.title; }));
    // The shell has seen everything the focus change sent it, and the
    // server has had its answer.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);

    key(XK_space, false);
    key(XK_Control_L, false);
    key(XK_F9, true);
    key(XK_F9, false);
    // Delivered by now unless the keyboard is still held for the shell.
    XEvent event;
    EXPECT_TRUE(XCheckTypedEvent(other, KeyPress, &event));

    XUngrabKey(other, probe, 0, root);
    XCloseDisplay(other);
}

}  // namespace
}  // namespace quorin
