#include "platform/webWindows.h"

#include "config/appOrigin.h"

namespace quorin {

void WebWindows::add_page_script(std::string source) { add_page_script_impl(std::move(source)); }

void WebWindows::set_asset_handler(AssetHandler handler) { set_asset_handler_impl(std::move(handler)); }

void WebWindows::set_message_handler(MessageHandler handler) { set_message_handler_impl(std::move(handler)); }

Result<void> WebWindows::open_display(const WebSetup& setup) {
    if (!setup.page_origin.empty()) page_origin_ = setup.page_origin;
    return open_display_impl(setup);
}

void WebWindows::when_display_ready(std::function<void()> task) { when_display_ready_impl(std::move(task)); }

Result<void> WebWindows::create_window(const WindowRecord& record) {
    if (record.label.empty()) return fail("a window needs a label");
    if (has_window(record.label)) return fail("a window labelled \"" + record.label + "\" already exists");
    if (record.width <= 0 || record.height <= 0) return fail("window \"" + record.label + "\" has no size");
    if (record.url.find("://") != std::string::npos) {
        return fail("window \"" + record.label + "\" must show an embedded page, not " + record.url);
    }
    return create_window_impl(record, app_page_url(record.url, page_origin_));
}

bool WebWindows::has_window(std::string_view label) const { return has_window_impl(label); }

Result<void> WebWindows::window_op(std::string_view label, WindowOp op) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    return window_op_impl(label, op);
}

Result<void> WebWindows::show_window(std::string_view label) { return window_op(label, WindowOp::Show); }
Result<void> WebWindows::hide_window(std::string_view label) { return window_op(label, WindowOp::Hide); }
Result<void> WebWindows::reload_window(std::string_view label) { return window_op(label, WindowOp::Reload); }
Result<void> WebWindows::focus_window(std::string_view label) { return window_op(label, WindowOp::Focus); }
Result<void> WebWindows::unminimize_window(std::string_view label) {
    return window_op(label, WindowOp::Unminimize);
}
Result<void> WebWindows::close_window(std::string_view label) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    if (!close_requested(label)) return {};
    return window_op_impl(label, WindowOp::Close);
}

void WebWindows::set_close_handler(std::string_view label, CloseHandler handler) {
    close_handlers_.insert_or_assign(std::string(label), std::move(handler));
}

void WebWindows::set_window_gone_handler(WindowGoneHandler handler) { window_gone_handler_ = std::move(handler); }

void WebWindows::set_window_key_handler(WindowKeyHandler handler) { window_key_handler_ = std::move(handler); }

void WebWindows::set_page_loaded_handler(PageLoadedHandler handler) { page_loaded_handler_ = std::move(handler); }

void WebWindows::page_loaded(std::string_view label) {
    if (!page_loaded_handler_ || !has_window(label)) return;
    // Copied: the handler may create windows, and with them replace itself.
    PageLoadedHandler handler = page_loaded_handler_;
    handler(label);
}

void WebWindows::set_page_crashed_handler(PageCrashedHandler handler) { page_crashed_handler_ = std::move(handler); }

void WebWindows::set_files_dropped_handler(FilesDroppedHandler handler) { files_dropped_handler_ = std::move(handler); }

void WebWindows::files_dropped(std::string_view label, const std::vector<std::string>& paths) {
    if (!files_dropped_handler_ || paths.empty() || !has_window(label)) return;
    files_dropped_handler_(label, paths);
}

void WebWindows::page_crashed(std::string_view label) {
    if (!page_crashed_handler_ || !has_window(label)) return;
    // Copied: the handler may close the window, and with it replace itself.
    PageCrashedHandler handler = page_crashed_handler_;
    handler(label);
}

void WebWindows::hold_keys(std::string_view label) {
    if (has_window(label)) hold_keys_impl(label);
}

void WebWindows::release_keys(std::string_view label) {
    if (has_window(label)) release_keys_impl(label);
}

bool WebWindows::window_key_pressed(std::string_view label, const KeyCombo& combo) {
    if (!window_key_handler_ || !has_window(label)) return false;
    // Copied: the handler may close the window, and with it replace itself.
    WindowKeyHandler handler = window_key_handler_;
    return handler(label, combo);
}

bool WebWindows::close_requested(std::string_view label) {
    auto it = close_handlers_.find(label);
    if (it == close_handlers_.end() || !it->second) return true;
    // Copied: the handler may replace itself while it runs.
    CloseHandler handler = it->second;
    return handler() == CloseDecision::Close;
}

void WebWindows::window_gone(std::string_view label) {
    // A later window with the same label starts without the old one's rules.
    if (auto it = close_handlers_.find(label); it != close_handlers_.end()) close_handlers_.erase(it);
    if (window_gone_handler_) window_gone_handler_(label);
}

Result<void> WebWindows::evaluate_script(std::string_view label, const std::string& script) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    return evaluate_script_impl(label, script);
}

bool WebWindows::allows_navigation(std::string_view url) const { return is_app_url(url, page_origin_); }

bool WebWindows::allows_document(std::string_view url, std::string_view, DocumentPlace place) const {
    // The window shows the application's pages and no frame shows anything:
    // the pages use no frames, and a frame's document (of another origin,
    // an object URL's, the engine's PDF viewer's) would be a page that the
    // application's code does not control. The pages are framed by no one
    // either, themselves included: the engine does not apply the policy's
    // frame-ancestors to the embedded files' scheme.
    return place == DocumentPlace::Window && allows_navigation(url);
}

}  // namespace quorin
