#pragma once
// The display and its windows, each showing one of the application's pages
// in a web view: how the views are set up, what the pages are served, what
// they may load, their messages to the shell, and what the user does with
// the windows.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assetService.h"
#include "config/appOrigin.h"
#include "config/windowRecord.h"
#include "core/result.h"
#include "platform/keyCombo.h"

namespace quorin {

/**
 * How far a web process may grow before the engine gives memory back: past
 * `conservative` (a fraction of `limit_mb`) it drops its caches, past
 * `strict` it also collects the script heap in full and returns freed pages
 * to the system. Usage is read every `poll_seconds`. A process is never
 * killed for its size. Zero everywhere leaves the engine's own defaults.
 */
struct WebMemoryBounds {
    unsigned limit_mb = 0;
    double conservative = 0;
    double strict = 0;
    double poll_seconds = 0;
};

/** How the display, the windows' defaults and their web content are set up. */
struct WebSetup {
    std::string app_name;
    std::string app_version;
    std::span<const std::uint8_t> default_icon_rgba;  // square, 8-bit RGBA
    int default_icon_size = 0;
    std::string data_directory;   // persistent web storage
    std::string cache_directory;
    bool automation = false;      // let a WebDriver drive the views; only on request
    std::string app_id;           // the windows' class, as the launcher entry names it
    std::string page_origin;      // where the pages come from; empty: the embedded app_origin
    WebMemoryBounds memory;       // for every web process, fixed before the first one starts
    // A browser's cache keeps many megabytes of resources no page uses any
    // more, and earlier pages for going back: worth it for pages from the
    // web, not for an application whose files are served from the process
    // itself. The small cache still keeps what a page has just fetched, so
    // a font or script it asked for ahead of use is there when it is used.
    bool small_resource_cache = false;
};

/** A request of a page for an address under the application's origin. */
struct AssetRequest {
    std::string path;     // URL path, without query and fragment
    std::string origin;   // of the requesting page
};
using AssetHandler = std::function<AssetResponse(const AssetRequest&)>;

/** A message a page posted to the shell, answered once through the reply. */
struct PageMessage {
    std::string window_label;
    std::string page_url;   // the address of the page that sent it
    std::string body;       // JSON text
};
using MessageReply = std::function<void(Result<std::string>)>;
using MessageHandler = std::function<void(const PageMessage&, MessageReply)>;

/** What a close request on a window turns into. */
enum class CloseDecision { Close, Keep };
using CloseHandler = std::function<CloseDecision()>;
using WindowGoneHandler = std::function<void(std::string_view label)>;
/** A window's page has finished loading (each load, not each frame). */
using PageLoadedHandler = std::function<void(std::string_view label)>;
/** The process of a window's page has ended (crashed, killed): the view shows nothing any more. */
using PageCrashedHandler = std::function<void(std::string_view label)>;
/**
 * Local files the user dropped on a window from another program (a file
 * manager), as paths; told once per drop, before the page sees the drop.
 */
using FilesDroppedHandler = std::function<void(std::string_view label, const std::vector<std::string>& paths)>;
/** A key pressed in one of the windows; true when the shell took it (the page then never sees it). */
using WindowKeyHandler = std::function<bool(std::string_view label, const KeyCombo& combo)>;

class WebWindows {
public:
    virtual ~WebWindows() = default;

    // --- before the display opens -------------------------------------
    /**
     * Adds a script that runs at document start in every page of every
     * window (its top frame), beside the shell's end of the bridge: there
     * `window.webkit.messageHandlers.quorin` is the shell's handler, and the
     * page's own scripts do not see the script's.
     */
    void add_page_script(std::string source);
    /** Serves every request under the application's origin; runs off the main thread. */
    void set_asset_handler(AssetHandler handler);
    /** Receives every page's messages to the shell. */
    void set_message_handler(MessageHandler handler);

    // --- the display ------------------------------------------------------
    Result<void> open_display(const WebSetup& setup);
    /**
     * Runs `task` on the main thread once windows can be made: the display
     * has settled how web views draw, which a view cannot change once made.
     * Main thread only.
     */
    void when_display_ready(std::function<void()> task);

    // --- windows (main thread) -------------------------------------------
    Result<void> create_window(const WindowRecord& record);
    bool has_window(std::string_view label) const;
    Result<void> show_window(std::string_view label);
    Result<void> hide_window(std::string_view label);
    Result<void> focus_window(std::string_view label);
    Result<void> unminimize_window(std::string_view label);
    /** A close request: the window's close handler may keep it (hidden, say). */
    Result<void> close_window(std::string_view label);
    Result<void> evaluate_script(std::string_view label, const std::string& script);
    /** Loads the window's page again, from its current address. */
    Result<void> reload_window(std::string_view label);
    /** Decides close requests on this window, from the shell or the user. */
    void set_close_handler(std::string_view label, CloseHandler handler);
    /** Told whenever a window is gone for good. */
    void set_window_gone_handler(WindowGoneHandler handler);
    /**
     * Sees key presses with Ctrl, Alt or Super held in every window before
     * its page does.
     */
    void set_window_key_handler(WindowKeyHandler handler);
    /** Told whenever a window's page has finished loading. */
    void set_page_loaded_handler(PageLoadedHandler handler);
    /** Told whenever the process of a window's page has ended. */
    void set_page_crashed_handler(PageCrashedHandler handler);
    /** Told whenever local files are dropped on a window. */
    void set_files_dropped_handler(FilesDroppedHandler handler);
    /**
     * Keys typed from now on belong to window `label`, which is coming
     * forward: none may reach the window that had the keyboard before, and
     * none may be lost while the window's page cannot take them yet. They
     * are kept until the window has the keyboard and `release_keys(label)`
     * says its page is ready, then delivered in the order they were typed.
     * Called from a global shortcut's press, this covers the keys typed
     * right after the shortcut too.
     */
    void hold_keys(std::string_view label);
    /** The page of `label` can take keys: what was kept reaches it now, in order. */
    void release_keys(std::string_view label);

    // --- what the views may load ----------------------------------------
    /**
     * Whether a window or a frame in it may start loading `url`: only the
     * pages' origin (WebSetup::page_origin).
     */
    bool allows_navigation(std::string_view url) const;
    enum class DocumentPlace { Window, Frame };
    /**
     * Whether an answered load of `url` may become the document there: the
     * window's own page only from the pages' origin (never about:blank,
     * data: or blob:), and no frame's at all.
     */
    bool allows_document(std::string_view url, std::string_view mime_type, DocumentPlace place) const;

protected:
    /**
     * Backends call this when a window is asked to close (its close button,
     * a key); true means the window may go.
     */
    bool close_requested(std::string_view label);
    /** Backends call this once a window is destroyed. */
    void window_gone(std::string_view label);
    /** Backends call this for a key press with Ctrl, Alt or Super held; true: the shell took it. */
    bool window_key_pressed(std::string_view label, const KeyCombo& combo);
    /** Backends call this once a window's page has finished loading. */
    void page_loaded(std::string_view label);
    /** Backends call this when the process of a window's page has ended. */
    void page_crashed(std::string_view label);
    /** Backends call this when the user has dropped local files on a window (not on hovering). */
    void files_dropped(std::string_view label, const std::vector<std::string>& paths);

    virtual void add_page_script_impl(std::string source) = 0;
    virtual void set_asset_handler_impl(AssetHandler handler) = 0;
    virtual void set_message_handler_impl(MessageHandler handler) = 0;
    virtual Result<void> open_display_impl(const WebSetup& setup) = 0;
    virtual void when_display_ready_impl(std::function<void()> task) = 0;
    virtual Result<void> create_window_impl(const WindowRecord& record, const std::string& url) = 0;
    virtual bool has_window_impl(std::string_view label) const = 0;
    enum class WindowOp { Show, Hide, Focus, Unminimize, Close, Reload };
    virtual Result<void> window_op_impl(std::string_view label, WindowOp op) = 0;
    virtual Result<void> evaluate_script_impl(std::string_view label, const std::string& script) = 0;
    virtual void hold_keys_impl(std::string_view label) = 0;
    virtual void release_keys_impl(std::string_view label) = 0;

private:
    Result<void> window_op(std::string_view label, WindowOp op);

    std::map<std::string, CloseHandler, std::less<>> close_handlers_;
    WindowGoneHandler window_gone_handler_;
    WindowKeyHandler window_key_handler_;
    PageLoadedHandler page_loaded_handler_;
    PageCrashedHandler page_crashed_handler_;
    FilesDroppedHandler files_dropped_handler_;
    std::string page_origin_{app_origin};
};

}  // namespace quorin
