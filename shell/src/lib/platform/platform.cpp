#include "platform/platform.h"

#include "config/appOrigin.h"

namespace quorin {

Result<InstanceRole> Platform::acquire_single_instance(const std::string& app_id,
                                                       SecondLaunchHandler on_second) {
    // Second launches arrive on whatever thread listens for them; the
    // windows they touch belong to the main thread.
    instance_id_ = app_id;
    instance_handler_ = [this, on_second](const SecondLaunch& launch) {
        post_to_main([on_second, launch] { on_second(launch); });
    };
    auto role = acquire_single_instance_impl(instance_id_, instance_handler_);
    holds_instance_ = role.ok() && role.value() == InstanceRole::Primary;
    return role;
}

void Platform::release_single_instance() {
    if (!holds_instance_) return;
    release_single_instance_impl();
    holds_instance_ = false;
}

void Platform::add_page_script(std::string source) { add_page_script_impl(std::move(source)); }

void Platform::set_asset_handler(AssetHandler handler) { set_asset_handler_impl(std::move(handler)); }

void Platform::set_message_handler(MessageHandler handler) { set_message_handler_impl(std::move(handler)); }

Result<void> Platform::open_display(const WebSetup& setup) { return open_display_impl(setup); }

int Platform::run_loop() { return run_loop_impl(); }

void Platform::post_to_main(std::function<void()> task) { post_to_main_impl(std::move(task)); }

void Platform::quit(int exit_code) { quit_impl(exit_code); }

Result<void> Platform::create_window(const WindowRecord& record) {
    if (record.label.empty()) return fail("a window needs a label");
    if (has_window(record.label)) return fail("a window labelled \"" + record.label + "\" already exists");
    if (record.width <= 0 || record.height <= 0) return fail("window \"" + record.label + "\" has no size");
    if (record.url.find("://") != std::string::npos) {
        return fail("window \"" + record.label + "\" must show an embedded page, not " + record.url);
    }
    return create_window_impl(record, app_page_url(record.url));
}

bool Platform::has_window(std::string_view label) const { return has_window_impl(label); }

Result<void> Platform::window_op(std::string_view label, WindowOp op) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    return window_op_impl(label, op);
}

Result<void> Platform::show_window(std::string_view label) { return window_op(label, WindowOp::Show); }
Result<void> Platform::hide_window(std::string_view label) { return window_op(label, WindowOp::Hide); }
Result<void> Platform::focus_window(std::string_view label) { return window_op(label, WindowOp::Focus); }
Result<void> Platform::unminimize_window(std::string_view label) {
    return window_op(label, WindowOp::Unminimize);
}
Result<void> Platform::close_window(std::string_view label) { return window_op(label, WindowOp::Close); }

Result<void> Platform::evaluate_script(std::string_view label, const std::string& script) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    return evaluate_script_impl(label, script);
}

bool Platform::allows_navigation(std::string_view url) const {
    // about:blank carries no content and no rights of its own.
    return is_app_url(url) || url == "about:blank";
}

Result<void> Platform::open_uri(std::string_view uri) { return open_uri_impl(uri); }

Result<void> Platform::restart(const std::vector<std::string>& args) {
    if (args.empty()) return fail("nothing to restart: the program path is missing");
    bool was_primary = holds_instance_;
    release_single_instance();
    auto spawned = spawn_impl(args);
    if (!spawned) {
        // This process keeps running, so it must stay the one instance.
        if (was_primary) {
            auto again = acquire_single_instance_impl(instance_id_, instance_handler_);
            holds_instance_ = again.ok() && again.value() == InstanceRole::Primary;
        }
        return spawned;
    }
    quit(0);
    return {};
}

}  // namespace quorin
