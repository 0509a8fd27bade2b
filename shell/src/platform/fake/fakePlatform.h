#pragma once
// A platform for tests: no display, no threads. Records every call in
// order, keeps windows as plain records, and runs posted tasks when the
// loop runs. One object implements every port, so that a test sees the
// calls of all of them in one order; a facility under test is handed only
// the ports it uses, as in the program.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace quorin {

// MainLoop first: the ports that post to the main loop are handed it while
// the others are made.
class FakePlatform : public AllPorts {
public:
    FakePlatform() = default;

    struct Window {
        WindowRecord record;
        std::string url;
        bool visible = false;
        bool keys_held = false;        // between hold_keys and release_keys
        std::vector<std::string> ops;  // "show", "focus", ...
    };

    // Set by a test before the start.
    InstanceRole role = InstanceRole::Primary;
    std::optional<std::string> display_error;
    bool display_settled = true;  // false: windows wait for settle_display()
    std::optional<std::string> spawn_error;
    std::string executable;  // the program's own file; empty: unknown
    std::optional<std::string> replace_error;
    TrayStatus tray_status = TrayStatus::Shown;
    std::optional<std::string> tray_error;
    std::vector<std::string> refused_keysyms;          // register fails for these keys
    std::optional<std::string> secret_store_error;     // set: no credential store
    bool keyring_locked = false;                       // stored entries cannot be read
    std::optional<std::string> notification_error;
    PickedPaths dialog_answer;                         // what the next dialog gives, once the loop runs
    std::map<UserFolder, std::string> folders;

    // What happened.
    std::vector<std::string> calls;
    std::vector<std::string> page_scripts;
    std::vector<std::string> opened_uris;
    std::vector<std::pair<std::string, std::string>> scripts;  // window label, script
    std::vector<std::vector<std::string>> spawned;
    std::map<std::string, Window, std::less<>> windows;
    std::optional<WebSetup> web_setup;
    AssetHandler asset_handler;
    MessageHandler message_handler;
    SecondLaunchHandler second_launch_handler;
    std::optional<int> quit_code;
    bool background_stopped = false;  // the shell stopped its background work after the loop
    struct HttpCall {
        std::string url;
        HttpHandlers handlers;
    };
    std::vector<HttpCall> http_calls;                 // in the order they were made
    std::vector<std::vector<std::uint8_t>> replaced;  // what replaced the executable
    struct TrayRecord {
        TrayLayout layout;
        TrayMenuHandler on_menu;
        TrayIconHandler on_icon;
    };
    std::optional<TrayRecord> tray;
    struct Shortcut {
        KeyCombo combo;
        ShortcutHandler handler;
    };
    std::vector<Shortcut> shortcuts;                   // registered now
    std::map<std::string, std::string> secrets;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<FileDialogRequest> dialogs;

    /** Delivers a page message as the shell's message handler would get it. */
    Result<std::string> post_message(const std::string& window_label, const std::string& page_url,
                                     const std::string& body);
    /** The same for a command that may answer later: `reply` is called when it does. */
    void send_message(const std::string& window_label, const std::string& page_url, const std::string& body,
                      MessageReply reply);
    /**
     * Answers the HTTP request made `index`th, as a server would: the head
     * (with the length unless `announce_length` is false), the body in
     * chunks of at most `chunk_size` bytes, then the whole answer; then
     * runs what that posted.
     */
    void answer_http(std::size_t index, long status, std::string_view body, bool announce_length = true,
                     std::size_t chunk_size = 4096);
    /**
     * Sends only the head of the answer to the request made `index`th,
     * announcing `content_length` bytes (none need exist): an answer too
     * long for the request's limit fails there, as with the real client.
     */
    void announce_http(std::size_t index, long status, std::uint64_t content_length);
    /** Fails the HTTP request made `index`th as a broken connection would. */
    void fail_http(std::size_t index, const std::string& error);
    /** A later launch of the program, as the running instance sees it. */
    void launch_again(SecondLaunch launch = {});
    /** Runs the posted tasks (what the event loop would do). */
    void run_posted();
    /** The display has settled how web views draw: what waited for it runs. */
    void settle_display();
    /** The user presses and releases a registered key combination; false when none matches. */
    bool press(const KeyCombo& combo);
    /** The user closes a window with its close button. */
    void user_closes(std::string_view label);
    /** The user presses a key combination in a window; true when the shell took it. */
    bool press_in_window(std::string_view label, const KeyCombo& combo);
    /** The page of a window finishes loading; false when there is no such window. */
    bool finish_loading(std::string_view label);
    /** The process of a window's page ends; false when there is no such window. */
    bool crash_page(std::string_view label);
    /** The user drops local files on a window. */
    void drop_files(std::string_view label, const std::vector<std::string>& paths) { files_dropped(label, paths); }
    /** Lets `time` pass: runs the timers that fall due, then what they posted. */
    void advance(std::chrono::milliseconds time);
    /** Timers set and not yet run. */
    std::size_t pending_timers() const { return timers_.size(); }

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
    std::deque<std::function<void()>> posted_;
    std::vector<std::function<void()>> waiting_for_display_;
    std::chrono::milliseconds now_{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;  // by the time they fall due
};

}  // namespace quorin
