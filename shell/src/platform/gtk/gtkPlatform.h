#pragma once
// The desktop backend: GTK 3 windows with WebKitGTK views, the GLib main
// loop, the custom scheme that serves the embedded pages, and the
// single-instance lock. Every GTK, WebKit and GLib call of the shell is in
// this folder.
//
// One object implements every port: the windows, the keyboard grabs of the
// shortcuts, the tray and the dialogs share one display and one main loop,
// and the windows' keys wait on the shortcuts' grabs. The hooks of the main
// loop, the windows, the program and HTTP are in gtkPlatform.cpp; the
// others beside their capability's code: globalShortcuts.cpp, trayIcon.cpp,
// credentialStore.cpp and desktopServices.cpp.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "gtk/globalShortcuts.h"
#include "gtk/singleInstanceLock.h"
#include "gtk/trayIcon.h"
#include "core/workGate.h"
#include "platform/ports.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GError GError;
typedef struct _GCancellable GCancellable;
typedef struct _GtkNativeDialog GtkNativeDialog;

namespace quorin {

/** The message of a GLib error, or `fallback` when there is none; clears the error. */
std::string take_error(GError*& error, const std::string& fallback);

// MainLoop first: the ports that post to the main loop are handed it while
// the others are made.
class GtkPlatform : public AllPorts {
public:
    GtkPlatform();
    ~GtkPlatform() override;

    struct WindowEntry;  // one window with its view

protected:
    Result<InstanceRole> acquire_single_instance_impl(const std::string& app_id, SecondLaunchHandler on_second) override;
    void release_single_instance_impl() override;
    void add_page_script_impl(std::string source) override;
    void set_asset_handler_impl(AssetHandler handler) override;
    void set_message_handler_impl(MessageHandler handler) override;
    Result<void> open_display_impl(const WebSetup& setup) override;
    void when_display_ready_impl(std::function<void()> task) override;
    int run_loop_impl() override;
    void post_to_main_impl(std::function<void()> task) override;
    void quit_impl(int exit_code) override;
    void run_after_impl(std::chrono::milliseconds delay, std::function<void()> task) override;
    Result<void> create_window_impl(const WindowRecord& record, const std::string& url) override;
    bool has_window_impl(std::string_view label) const override;
    Result<void> window_op_impl(std::string_view label, WindowOp op) override;
    Result<void> evaluate_script_impl(std::string_view label, const std::string& script) override;
    void hold_keys_impl(std::string_view label) override;
    void release_keys_impl(std::string_view label) override;
    Result<void> open_uri_impl(std::string_view uri) override;
    Result<void> spawn_impl(const std::vector<std::string>& args) override;
    std::string executable_path_impl() const override;
    Result<void> replace_executable_impl(const std::string& path, std::span<const std::uint8_t> contents) override;
    void http_get_impl(const std::string& url, HttpHandlers handlers) override;
    void run_in_background_impl(std::function<void()> work) override;
    void stop_background_work_impl() override;
    Result<void> create_tray_impl(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                                  TrayStatusHandler on_status) override;
    Result<void> register_shortcut_impl(const KeyCombo& combo, ShortcutHandler handler) override;
    Result<void> unregister_shortcut_impl(const KeyCombo& combo) override;
    void read_secret_impl(const std::string& entry, SecretReadDone done) override;
    void write_secret_impl(const std::string& entry, const std::string& value, SecretDone done) override;
    void remove_secret_impl(const std::string& entry, SecretDone done) override;
    void show_notification_impl(const std::string& title, const std::string& body, NotificationDone done) override;
    void run_file_dialog_impl(const FileDialogRequest& request, FileDialogDone done) override;
    std::string user_folder_impl(UserFolder folder) const override;

private:
    friend struct GtkCallbacks;
    void keyboard_reached(std::string_view label);
    WindowEntry* find(std::string_view label) const;
    /** The window a dialog belongs to: the active one of ours, else a visible one. */
    GtkWindow* dialog_parent() const;
    void forget_window(WindowEntry* entry);
    /**
     * Fixes how the web views made from now on draw (without compositing
     * when `software`) and runs what waited for it; the first call counts.
     */
    void settle_drawing(bool software);
    /**
     * Settles the drawing at once, waiting for the driver's answer until its
     * time limit: for a test driver that asks for the main view before the
     * windows were made.
     */
    void settle_drawing_now();
    /** Asks the graphics driver for its renderer on a thread of its own; settles drawing with the answer. */
    void start_renderer_check();

    std::string executable_;  // as it was at start, before an update could replace it
    SingleInstanceLock instance_;
    std::vector<std::string> page_scripts_;
    std::shared_ptr<AssetHandler> asset_handler_;
    // Asset requests run on GLib's worker threads and call into the shell.
    std::shared_ptr<WorkGate> asset_gate_ = std::make_shared<WorkGate>();
    struct BackgroundThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threads_mutex_;
    std::vector<BackgroundThread> threads_;
    // Set when the platform stops: transfers under way give up.
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    MessageHandler message_handler_;
    WebSetup setup_;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
    std::unique_ptr<TrayIcon> tray_;
    // File dialogs waiting for the user's answer; closed unanswered when the platform goes.
    std::vector<GtkNativeDialog*> open_dialogs_;
    GlobalShortcuts shortcuts_;
    std::string frozen_for_;  // the window the keyboard waits for after a shortcut
    int xinput_opcode_ = -1;  // the X input extension's, whose events carry the focus changes
    // Cancelled when the platform goes: work still under way then reports
    // into nothing.
    GCancellable* shutdown_ = nullptr;
    int exit_code_ = 0;
    bool quitting_ = false;
    bool looping_ = false;
    bool software_rendering_ = false;
    bool software_known_ = false;             // no graphics device: decided before the display opens
    bool compositing_switched_off_ = false;  // this process set the engine's switch, not the user
    bool drawing_settled_ = false;
    // The OpenGL driver's answer (software or not), as the probe's thread left it.
    struct RendererAnswer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<bool> software;
    };
    std::shared_ptr<RendererAnswer> renderer_answer_ = std::make_shared<RendererAnswer>();
    std::chrono::steady_clock::time_point renderer_deadline_{};
    std::vector<std::function<void()>> waiting_for_display_;
};

}  // namespace quorin
