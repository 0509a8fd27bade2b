#pragma once
// What a window is made from: the main window comes from the compiled-in
// configuration, other windows (the quick-note window) are built in code.

#include <cstdint>
#include <optional>
#include <string>

namespace quorin {

// The background of both pages (the start page's body and the quick-note
// page's), dark before any theme is applied.
inline constexpr std::uint32_t page_background_color = 0x1e1e1e;

struct WindowRecord {
    std::string label;            // how code addresses the window ("main")
    bool create = true;           // create it when the shell starts
    std::string url = "index.html";  // an embedded page, not an outside URL
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = false;  // false: the page handles dropped files
    bool center = false;
    std::optional<int> x, y;
    int width = 800, height = 600;
    std::optional<int> min_width, min_height;
    std::optional<int> max_width, max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool incognito = false;       // false: web storage persists between runs
    bool zoom_hotkeys_enabled = false;
    // 0xRRGGBB painted in the window and its view until the page draws:
    // the page's own background, so the window never shows empty or
    // flashes another colour while its page loads.
    std::optional<std::uint32_t> background_color;
    // The label of a window whose web process this window's page runs in,
    // instead of a process of its own (about 170 MB): for a small page kept
    // ready out of sight. Its own process if that window is not there.
    std::optional<std::string> web_process_of;
};

}  // namespace quorin
