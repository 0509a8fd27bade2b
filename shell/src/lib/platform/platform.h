#pragma once
// The shell's one window onto the desktop.
//
// Layering: the shell's rules (start-up order, facilities, commands, asset
// service, navigation policy) live in platform-free code under src/lib and
// talk to the desktop only through this class. Its public methods are not
// virtual: they hold the rules every backend shares (checks, defaults,
// ordering, posting to the main thread) and forward to the protected
// `*_impl` hooks. A backend implements only the hooks: platform/gtk for the
// real program (every GTK, WebKit and GLib call lives there), platform/fake
// for tests (records the calls). To extend it, add a public method with its
// rule and a pure-virtual hook, then implement the hook in both backends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assetService.h"
#include "config/appOrigin.h"
#include "config/windowRecord.h"
#include "core/result.h"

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

struct SecondLaunch {
    std::vector<std::string> args;
    std::string working_directory;
};
using SecondLaunchHandler = std::function<void(const SecondLaunch&)>;

enum class InstanceRole { Primary, HandedOver };

/** The head of an HTTP answer. */
struct HttpStart {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // when the server gave one
};
struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;
};
/** What an HTTP request reports, on the main thread: start, chunks, then done (always, once). */
struct HttpHandlers {
    std::function<void(const HttpStart&)> on_start;
    std::function<void(std::size_t bytes)> on_chunk;
    std::function<void(Result<HttpResponse>)> on_done;
    /**
     * An answer longer than this fails as soon as its length or its
     * received bytes say so, before it is held whole; none: no limit.
     */
    std::optional<std::uint64_t> max_body_bytes;
};
/** The error of an answer longer than `limit` bytes (the same for every backend). */
std::string http_body_too_large(std::uint64_t limit);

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

// --- tray ---------------------------------------------------------------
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

// --- global shortcuts -----------------------------------------------------
/** A key combination in the desktop's terms (see shortcut/accelerator.h). */
struct KeyCombo {
    bool ctrl = false, alt = false, shift = false, super = false;
    std::string keysym;  // X keysym name: "space", "a", "F5", "exclam"
    bool operator==(const KeyCombo&) const = default;
};
enum class KeyState { Pressed, Released };
using ShortcutHandler = std::function<void(KeyState)>;
/** A key pressed in one of the windows; true when the shell took it (the page then never sees it). */
using WindowKeyHandler = std::function<bool(std::string_view label, const KeyCombo& combo)>;

// --- dialogs ------------------------------------------------------------
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    std::vector<FileFilter> filters;
    bool multiple = false;    // open: more than one file
    bool directory = false;   // open: pick folders
    std::string default_path; // a folder, a file name or a full path
};

/** Paths the user picked; nothing when the dialog was cancelled. */
using PickedPaths = std::optional<std::vector<std::string>>;
using FileDialogDone = std::function<void(Result<PickedPaths>)>;

enum class UserFolder { Home, Documents, Downloads, Desktop };
/** The folder a variable of the file scope names ("HOME", "DOCUMENT", "DOWNLOAD", "DESKTOP"). */
std::optional<UserFolder> user_folder_named(std::string_view variable);

/**
 * Why a read of the credential store failed when the entry exists but its
 * keyring stayed locked: the unlock prompt was cancelled or could not show.
 */
inline constexpr std::string_view secret_store_locked = "the keyring that holds it stayed locked";

using SecretReadDone = std::function<void(Result<std::optional<std::string>>)>;
using SecretDone = std::function<void(Result<void>)>;

class Platform {
public:
    virtual ~Platform() = default;

    // --- before the display opens -------------------------------------
    /**
     * Makes this process the only running instance for `app_id`, or hands
     * the launch over to the one that runs (which then gets `on_second`
     * on its main thread).
     */
    Result<InstanceRole> acquire_single_instance(const std::string& app_id, SecondLaunchHandler on_second);
    void release_single_instance();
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

    // --- event loop -----------------------------------------------------
    Result<void> open_display(const WebSetup& setup);
    /**
     * Runs `task` on the main thread once windows can be made: the display
     * has settled how web views draw, which a view cannot change once made.
     * Main thread only.
     */
    void when_display_ready(std::function<void()> task);
    /** Runs the event loop; returns the exit code given to quit(). */
    int run_loop();
    /** Runs `task` on the main thread; callable from any thread. */
    void post_to_main(std::function<void()> task);
    void quit(int exit_code);
    /** Runs `task` on the main thread once `delay` has passed; main thread only. */
    void run_after(std::chrono::milliseconds delay, std::function<void()> task);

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

    // --- tray (main thread) -------------------------------------------------
    /**
     * Puts the icon with its menu in the desktop's tray for the rest of the
     * run. Asking the desktop takes a while: `on_status` hears once, later,
     * whether the icon is shown.
     */
    Result<void> create_tray(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                             TrayStatusHandler on_status);

    // --- global shortcuts (main thread) ----------------------------------
    Result<void> register_shortcut(const KeyCombo& combo, ShortcutHandler handler);
    Result<void> unregister_shortcut(const KeyCombo& combo);

    // --- credential store (main thread) ----------------------------------------
    // The store may take long (it can ask the user to unlock or create a
    // keyring): each call returns at once and reports later, on the main
    // thread, through `done`, exactly once.
    /**
     * The stored text of `entry`, or nothing when there is none or the
     * desktop has no store at all; fails when the store cannot give it
     * (`secret_store_locked`: its keyring stayed locked).
     */
    void read_secret(const std::string& entry, SecretReadDone done);
    void write_secret(const std::string& entry, const std::string& value, SecretDone done);
    /** A missing entry is no error. */
    void remove_secret(const std::string& entry, SecretDone done);

    // --- desktop services (main thread) ------------------------------------
    Result<void> show_notification(const std::string& title, const std::string& body);
    /**
     * Shows a native open or save dialog for the front window and returns at
     * once; `done` runs once, on the main thread, when the user has answered.
     */
    void run_file_dialog(const FileDialogRequest& request, FileDialogDone done);
    /** The user's folder of that kind; empty when it is not known. */
    std::string user_folder(UserFolder folder) const;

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

    // --- system ---------------------------------------------------------
    /** Opens an outside address with the desktop's default handler. */
    Result<void> open_uri(std::string_view uri);
    /**
     * Starts the program again with `args` and ends this process. It starts
     * the executable at the path this process was started from (so an
     * update installed meanwhile runs), with args[0] as the fallback. The
     * lock is released first so that the new process becomes the primary one.
     */
    Result<void> restart(const std::vector<std::string>& args);
    /** The canonical path of this program's executable, taken when the process started; empty when unknown. */
    std::string executable_path() const;
    /** Replaces the executable on disk as a whole (mode kept); callable from any thread. */
    Result<void> replace_executable(std::span<const std::uint8_t> contents);

    // --- network and background work ------------------------------------
    /**
     * GETs an http or https address off the main thread, with TLS checked
     * against the system's trust store; the handlers run on the main thread.
     */
    void http_get(const std::string& url, HttpHandlers handlers);
    /** Runs `work` off the main thread; it reports back through post_to_main. */
    void run_in_background(std::function<void()> work);
    /**
     * Once the loop has ended, before the shell goes: cancels the transfers,
     * waits for background work and asset requests under way, and refuses
     * new ones, so that nothing runs into a shell that is gone.
     */
    void stop_background_work();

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

    virtual Result<InstanceRole> acquire_single_instance_impl(const std::string& app_id,
                                                              SecondLaunchHandler on_second) = 0;
    virtual void release_single_instance_impl() = 0;
    virtual void add_page_script_impl(std::string source) = 0;
    virtual void set_asset_handler_impl(AssetHandler handler) = 0;
    virtual void set_message_handler_impl(MessageHandler handler) = 0;
    virtual Result<void> open_display_impl(const WebSetup& setup) = 0;
    virtual void when_display_ready_impl(std::function<void()> task) = 0;
    virtual int run_loop_impl() = 0;
    virtual void post_to_main_impl(std::function<void()> task) = 0;
    virtual void quit_impl(int exit_code) = 0;
    virtual void run_after_impl(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual Result<void> create_window_impl(const WindowRecord& record, const std::string& url) = 0;
    virtual bool has_window_impl(std::string_view label) const = 0;
    enum class WindowOp { Show, Hide, Focus, Unminimize, Close, Reload };
    virtual Result<void> window_op_impl(std::string_view label, WindowOp op) = 0;
    virtual Result<void> evaluate_script_impl(std::string_view label, const std::string& script) = 0;
    virtual void hold_keys_impl(std::string_view label) = 0;
    virtual void release_keys_impl(std::string_view label) = 0;
    virtual Result<void> open_uri_impl(std::string_view uri) = 0;
    /** Starts args[0] with `args` as its argument list. */
    virtual Result<void> spawn_impl(const std::vector<std::string>& args) = 0;
    virtual std::string executable_path_impl() const = 0;
    virtual Result<void> replace_executable_impl(const std::string& path, std::span<const std::uint8_t> contents) = 0;
    virtual void http_get_impl(const std::string& url, HttpHandlers handlers) = 0;
    virtual void run_in_background_impl(std::function<void()> work) = 0;
    virtual void stop_background_work_impl() = 0;
    virtual Result<void> create_tray_impl(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                                          TrayStatusHandler on_status) = 0;
    virtual Result<void> register_shortcut_impl(const KeyCombo& combo, ShortcutHandler handler) = 0;
    virtual Result<void> unregister_shortcut_impl(const KeyCombo& combo) = 0;
    virtual void read_secret_impl(const std::string& entry, SecretReadDone done) = 0;
    virtual void write_secret_impl(const std::string& entry, const std::string& value, SecretDone done) = 0;
    virtual void remove_secret_impl(const std::string& entry, SecretDone done) = 0;
    virtual Result<void> show_notification_impl(const std::string& title, const std::string& body) = 0;
    virtual void run_file_dialog_impl(const FileDialogRequest& request, FileDialogDone done) = 0;
    virtual std::string user_folder_impl(UserFolder folder) const = 0;

private:
    Result<void> window_op(std::string_view label, WindowOp op);

    std::string instance_id_;
    SecondLaunchHandler instance_handler_;
    bool holds_instance_ = false;
    std::map<std::string, CloseHandler, std::less<>> close_handlers_;
    WindowGoneHandler window_gone_handler_;
    WindowKeyHandler window_key_handler_;
    PageLoadedHandler page_loaded_handler_;
    PageCrashedHandler page_crashed_handler_;
    FilesDroppedHandler files_dropped_handler_;
    bool has_tray_ = false;
    std::string page_origin_{app_origin};
};

}  // namespace quorin
