#pragma once
// A platform for tests: no display, no threads. Records every call in
// order, keeps windows as plain records, and runs posted tasks when the
// loop runs.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorin {

class FakePlatform : public Platform {
public:
    struct Window {
        WindowRecord record;
        std::string url;
        bool visible = false;
        std::vector<std::string> ops;  // "show", "focus", ...
    };

    // Set by a test before the start.
    InstanceRole role = InstanceRole::Primary;
    std::optional<std::string> display_error;
    std::optional<std::string> spawn_error;

    // What happened.
    std::vector<std::string> calls;
    std::vector<std::string> page_scripts;
    std::vector<std::string> opened_uris;
    std::vector<std::vector<std::string>> spawned;
    std::map<std::string, Window, std::less<>> windows;
    std::optional<WebSetup> web_setup;
    AssetHandler asset_handler;
    MessageHandler message_handler;
    SecondLaunchHandler second_launch_handler;
    std::optional<int> quit_code;

    /** Delivers a page message as the shell's message handler would get it. */
    Result<std::string> post_message(const std::string& window_label, const std::string& page_url,
                                     const std::string& body);
    /** A later launch of the program, as the running instance sees it. */
    void launch_again(SecondLaunch launch = {});
    /** Runs the posted tasks (what the event loop would do). */
    void run_posted();

protected:
    Result<InstanceRole> acquire_single_instance_impl(const std::string& app_id, SecondLaunchHandler on_second) override;
    void release_single_instance_impl() override;
    void add_page_script_impl(std::string source) override;
    void set_asset_handler_impl(AssetHandler handler) override;
    void set_message_handler_impl(MessageHandler handler) override;
    Result<void> open_display_impl(const WebSetup& setup) override;
    int run_loop_impl() override;
    void post_to_main_impl(std::function<void()> task) override;
    void quit_impl(int exit_code) override;
    Result<void> create_window_impl(const WindowRecord& record, const std::string& url) override;
    bool has_window_impl(std::string_view label) const override;
    Result<void> window_op_impl(std::string_view label, WindowOp op) override;
    Result<void> evaluate_script_impl(std::string_view label, const std::string& script) override;
    Result<void> open_uri_impl(std::string_view uri) override;
    Result<void> spawn_impl(const std::vector<std::string>& args) override;

private:
    std::deque<std::function<void()>> posted_;
};

}  // namespace quorin
