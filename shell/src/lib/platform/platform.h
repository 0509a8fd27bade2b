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

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assetService.h"
#include "config/windowRecord.h"
#include "core/result.h"

namespace quorin {

/** How the display, the windows' defaults and their web content are set up. */
struct WebSetup {
    std::string app_name;
    std::string app_version;
    std::span<const std::uint8_t> default_icon_rgba;  // square, 8-bit RGBA
    int default_icon_size = 0;
    std::string data_directory;   // persistent web storage
    std::string cache_directory;
    bool automation = false;      // let a WebDriver drive the views; only on request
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
    /** Adds a script that runs at document start in every page of every window. */
    void add_page_script(std::string source);
    /** Serves every request under the application's origin; runs off the main thread. */
    void set_asset_handler(AssetHandler handler);
    /** Receives every page's messages to the shell. */
    void set_message_handler(MessageHandler handler);

    // --- event loop -----------------------------------------------------
    Result<void> open_display(const WebSetup& setup);
    /** Runs the event loop; returns the exit code given to quit(). */
    int run_loop();
    /** Runs `task` on the main thread; callable from any thread. */
    void post_to_main(std::function<void()> task);
    void quit(int exit_code);

    // --- windows (main thread) -------------------------------------------
    Result<void> create_window(const WindowRecord& record);
    bool has_window(std::string_view label) const;
    Result<void> show_window(std::string_view label);
    Result<void> hide_window(std::string_view label);
    Result<void> focus_window(std::string_view label);
    Result<void> unminimize_window(std::string_view label);
    Result<void> close_window(std::string_view label);
    Result<void> evaluate_script(std::string_view label, const std::string& script);

    /** The web content never leaves the application's own origin. */
    bool allows_navigation(std::string_view url) const;

    // --- system ---------------------------------------------------------
    /** Opens an outside address with the desktop's default handler. */
    Result<void> open_uri(std::string_view uri);
    /**
     * Starts the program again with `args` and ends this process. The lock
     * is released first so that the new process becomes the primary one.
     */
    Result<void> restart(const std::vector<std::string>& args);

protected:
    virtual Result<InstanceRole> acquire_single_instance_impl(const std::string& app_id,
                                                              SecondLaunchHandler on_second) = 0;
    virtual void release_single_instance_impl() = 0;
    virtual void add_page_script_impl(std::string source) = 0;
    virtual void set_asset_handler_impl(AssetHandler handler) = 0;
    virtual void set_message_handler_impl(MessageHandler handler) = 0;
    virtual Result<void> open_display_impl(const WebSetup& setup) = 0;
    virtual int run_loop_impl() = 0;
    virtual void post_to_main_impl(std::function<void()> task) = 0;
    virtual void quit_impl(int exit_code) = 0;
    virtual Result<void> create_window_impl(const WindowRecord& record, const std::string& url) = 0;
    virtual bool has_window_impl(std::string_view label) const = 0;
    enum class WindowOp { Show, Hide, Focus, Unminimize, Close };
    virtual Result<void> window_op_impl(std::string_view label, WindowOp op) = 0;
    virtual Result<void> evaluate_script_impl(std::string_view label, const std::string& script) = 0;
    virtual Result<void> open_uri_impl(std::string_view uri) = 0;
    virtual Result<void> spawn_impl(const std::vector<std::string>& args) = 0;

private:
    Result<void> window_op(std::string_view label, WindowOp op);

    std::string instance_id_;
    SecondLaunchHandler instance_handler_;
    bool holds_instance_ = false;
};

}  // namespace quorin
