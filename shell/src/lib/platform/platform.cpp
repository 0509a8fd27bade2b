/*
 * Holds the rules that backends share and forwards what passes them to the backend's hooks. Calls
 * from the shell go down through checks on labels, sizes, names and addresses; events come back up
 * through protected methods such as close_requested and page_loaded, which run the stored
 * handlers. The shared state is the single-instance identity, the page origin, the event handlers
 * and whether a tray exists. A page origin of the caller's own must be given to open_display
 * before create_window, which resolves pages against the stored one. restart relies on the
 * identity that acquire_single_instance stored.
 */
#include "platform/platform.h"

#include <memory>

#include "config/appOrigin.h"

namespace quorin {

Result<InstanceRole> Platform::acquire_single_instance(const std::string& app_id,
                                                       SecondLaunchHandler on_second) {
    // Second launches arrive on whatever thread listens for them; the
    // windows they touch belong to the main thread.
    instance_id_ = app_id;
    // The id and this wrapper are kept in members because restart may have to claim the instance
    // again. The launch is captured by value, since the reference may be gone when the main thread
    // gets to the task.
    instance_handler_ = [this, on_second](const SecondLaunch& launch) {
        post_to_main([on_second, launch] { on_second(launch); });
    };
    auto role = acquire_single_instance_impl(instance_id_, instance_handler_);
    // A launch handed over to another process succeeds without ownership, so
    // release_single_instance then has nothing to do.
    holds_instance_ = role.ok() && role.value() == InstanceRole::Primary;
    return role;
}

void Platform::release_single_instance() {
    // A second release, or one without a successful claim as Primary, does nothing.
    if (!holds_instance_) return;
    release_single_instance_impl();
    holds_instance_ = false;
}

void Platform::add_page_script(std::string source) { add_page_script_impl(std::move(source)); }

void Platform::set_asset_handler(AssetHandler handler) { set_asset_handler_impl(std::move(handler)); }

void Platform::set_message_handler(MessageHandler handler) { set_message_handler_impl(std::move(handler)); }

Result<void> Platform::open_display(const WebSetup& setup) {
    // An empty origin leaves the stored one, which starts as app_origin. It is set before the hook
    // runs, so navigation checks made while the display opens already use it.
    if (!setup.page_origin.empty()) page_origin_ = setup.page_origin;
    return open_display_impl(setup);
}

void Platform::when_display_ready(std::function<void()> task) { when_display_ready_impl(std::move(task)); }

int Platform::run_loop() { return run_loop_impl(); }

void Platform::post_to_main(std::function<void()> task) { post_to_main_impl(std::move(task)); }

void Platform::quit(int exit_code) { quit_impl(exit_code); }

void Platform::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    run_after_impl(delay, std::move(task));
}

// The first failed check is returned and the backend is not asked to create anything. Labels must
// be unique because the other window calls find their window by label alone.
Result<void> Platform::create_window(const WindowRecord& record) {
    if (record.label.empty()) return fail("a window needs a label");
    if (has_window(record.label)) return fail("a window labelled \"" + record.label + "\" already exists");
    if (record.width <= 0 || record.height <= 0) return fail("window \"" + record.label + "\" has no size");
    // The record's page is resolved against page_origin_ below, so a full address containing "://"
    // is refused here.
    if (record.url.find("://") != std::string::npos) {
        return fail("window \"" + record.label + "\" must show an embedded page, not " + record.url);
    }
    return create_window_impl(record, app_page_url(record.url, page_origin_));
}

bool Platform::has_window(std::string_view label) const { return has_window_impl(label); }

// Shared guard of the simple window calls. Closing does not come through here, because
// close_window must ask the close handler between the check and the hook.
Result<void> Platform::window_op(std::string_view label, WindowOp op) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    return window_op_impl(label, op);
}

Result<void> Platform::show_window(std::string_view label) { return window_op(label, WindowOp::Show); }
Result<void> Platform::hide_window(std::string_view label) { return window_op(label, WindowOp::Hide); }
Result<void> Platform::reload_window(std::string_view label) { return window_op(label, WindowOp::Reload); }
Result<void> Platform::focus_window(std::string_view label) { return window_op(label, WindowOp::Focus); }
Result<void> Platform::unminimize_window(std::string_view label) {
    return window_op(label, WindowOp::Unminimize);
}
Result<void> Platform::close_window(std::string_view label) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    // Keep is a valid answer to a close request, so the window stays and the caller gets success,
    // not an error.
    if (!close_requested(label)) return {};
    return window_op_impl(label, WindowOp::Close);
}

// Replaces an earlier handler of the same label. The window need not exist yet, and an empty
// handler counts as none in close_requested.
void Platform::set_close_handler(std::string_view label, CloseHandler handler) {
    close_handlers_.insert_or_assign(std::string(label), std::move(handler));
}

void Platform::set_window_gone_handler(WindowGoneHandler handler) { window_gone_handler_ = std::move(handler); }

void Platform::set_window_key_handler(WindowKeyHandler handler) { window_key_handler_ = std::move(handler); }

void Platform::set_page_loaded_handler(PageLoadedHandler handler) { page_loaded_handler_ = std::move(handler); }

void Platform::page_loaded(std::string_view label) {
    // A report for a label without a window is dropped, so the window is there when the handler
    // starts.
    if (!page_loaded_handler_ || !has_window(label)) return;
    // Copied: the handler may create windows, and with them replace itself.
    PageLoadedHandler handler = page_loaded_handler_;
    handler(label);
}

void Platform::set_page_crashed_handler(PageCrashedHandler handler) { page_crashed_handler_ = std::move(handler); }

void Platform::set_files_dropped_handler(FilesDroppedHandler handler) { files_dropped_handler_ = std::move(handler); }

void Platform::files_dropped(std::string_view label, const std::vector<std::string>& paths) {
    // A drop that carries no paths is not passed on.
    if (!files_dropped_handler_ || paths.empty() || !has_window(label)) return;
    files_dropped_handler_(label, paths);
}

void Platform::page_crashed(std::string_view label) {
    if (!page_crashed_handler_ || !has_window(label)) return;
    // Copied: the handler may close the window, and with it replace itself.
    PageCrashedHandler handler = page_crashed_handler_;
    handler(label);
}

void Platform::hold_keys(std::string_view label) {
    if (has_window(label)) hold_keys_impl(label);
}

void Platform::release_keys(std::string_view label) {
    if (has_window(label)) release_keys_impl(label);
}

bool Platform::window_key_pressed(std::string_view label, const KeyCombo& combo) {
    // False leaves the key to the page, which is the result when no handler is set.
    if (!window_key_handler_ || !has_window(label)) return false;
    // Copied: the handler may close the window, and with it replace itself.
    WindowKeyHandler handler = window_key_handler_;
    return handler(label, combo);
}

bool Platform::close_requested(std::string_view label) {
    // The map's std::less<> lets a string_view be looked up without building a string. A label
    // with no handler may close freely.
    auto it = close_handlers_.find(label);
    if (it == close_handlers_.end() || !it->second) return true;
    // Copied: the handler may replace itself while it runs.
    CloseHandler handler = it->second;
    return handler() == CloseDecision::Close;
}

// The close handler is erased before the gone handler runs, so one that the gone handler sets for
// a new window of the same label is kept.
void Platform::window_gone(std::string_view label) {
    // A later window with the same label starts without the old one's rules.
    if (auto it = close_handlers_.find(label); it != close_handlers_.end()) close_handlers_.erase(it);
    if (window_gone_handler_) window_gone_handler_(label);
}

Result<void> Platform::evaluate_script(std::string_view label, const std::string& script) {
    if (!has_window(label)) return fail("no window labelled \"" + std::string(label) + "\"");
    return evaluate_script_impl(label, script);
}

// Follows page_origin_, so an origin given to open_display also decides what may load here and in
// allows_document.
bool Platform::allows_navigation(std::string_view url) const { return is_app_url(url, page_origin_); }

// The MIME type is unnamed because it does not affect the answer: a frame is refused whatever its
// address, and a window is judged by address alone.
bool Platform::allows_document(std::string_view url, std::string_view, DocumentPlace place) const {
    // The window shows the application's pages and no frame shows anything:
    // the pages use no frames, and a frame's document (of another origin,
    // an object URL's, the engine's PDF viewer's) would be a page that the
    // application's code does not control. The pages are framed by no one
    // either, themselves included: the engine does not apply the policy's
    // frame-ancestors to the embedded files' scheme.
    return place == DocumentPlace::Window && allows_navigation(url);
}

Result<void> Platform::open_uri(std::string_view uri) { return open_uri_impl(uri); }

Result<void> Platform::create_tray(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                                   TrayStatusHandler on_status) {
    // The flag is set by a successful creation alone, so a failed attempt may be repeated; after a
    // success nothing clears it.
    if (has_tray_) return fail("the tray icon exists already");
    // The size is tested first, since casting a negative one would give a huge number. The casts
    // come before the multiplication so that it is done in size_t, not int. An icon size of 32
    // needs 32 * 32 * 4 = 4096 bytes.
    if (layout.icon_size <= 0 ||
        layout.icon_rgba.size() != static_cast<std::size_t>(layout.icon_size) * static_cast<std::size_t>(layout.icon_size) * 4) {
        return fail("failed to load tray icon");
    }
    for (const TrayMenuEntry& entry : layout.menu) {
        // A separator passes with neither id nor text; any other entry needs its id because that
        // is what the menu handler receives.
        if (!entry.separator && (entry.id.empty() || entry.text.empty())) {
            return fail("a tray menu item needs an id and a text");
        }
    }
    auto created = create_tray_impl(layout, std::move(on_menu), std::move(on_icon), std::move(on_status));
    has_tray_ = created.ok();
    return created;
}

Result<void> Platform::register_shortcut(const KeyCombo& combo, ShortcutHandler handler) {
    // Modifiers without a key are refused, while a key without modifiers passes.
    if (combo.keysym.empty()) return fail("a shortcut needs a key");
    return register_shortcut_impl(combo, std::move(handler));
}

Result<void> Platform::unregister_shortcut(const KeyCombo& combo) { return unregister_shortcut_impl(combo); }

void Platform::read_secret(const std::string& entry, SecretReadDone done) {
    // The method has no result, so the refusal goes through done; returning here keeps the hook
    // from reporting a second time.
    if (entry.empty()) return done(fail("a credential entry needs a name"));
    read_secret_impl(entry, std::move(done));
}

void Platform::write_secret(const std::string& entry, const std::string& value, SecretDone done) {
    if (entry.empty()) return done(fail("a credential entry needs a name"));
    write_secret_impl(entry, value, std::move(done));
}

void Platform::remove_secret(const std::string& entry, SecretDone done) {
    if (entry.empty()) return done(fail("a credential entry needs a name"));
    remove_secret_impl(entry, std::move(done));
}

Result<void> Platform::show_notification(const std::string& title, const std::string& body) {
    return show_notification_impl(title, body);
}

void Platform::run_file_dialog(const FileDialogRequest& request, FileDialogDone done) {
    FileDialogRequest checked = request;
    // The request is const, so the copy is adjusted: Save with directory set arrives at the hook
    // with it false, filters and default path unchanged.
    if (checked.kind == FileDialogRequest::Kind::Save) checked.multiple = checked.directory = false;
    run_file_dialog_impl(checked, std::move(done));
}

std::string Platform::user_folder(UserFolder folder) const { return user_folder_impl(folder); }

// Names are compared exactly; an unknown or differently cased one, such as "home", gives nullopt.
std::optional<UserFolder> user_folder_named(std::string_view variable) {
    if (variable == "HOME") return UserFolder::Home;
    if (variable == "DOCUMENT") return UserFolder::Documents;
    if (variable == "DOWNLOAD") return UserFolder::Downloads;
    if (variable == "DESKTOP") return UserFolder::Desktop;
    return std::nullopt;
}

Result<void> Platform::restart(const std::vector<std::string>& args) {
    if (args.empty()) return fail("nothing to restart: the program path is missing");
    std::vector<std::string> command = args;
    // Only the program name is replaced: the remaining arguments are kept, and args[0] stays when
    // the path is unknown.
    if (std::string program = executable_path(); !program.empty()) command.front() = program;
    // Read before the release, which clears holds_instance_.
    bool was_primary = holds_instance_;
    // Must come before the spawn: a new process that found the id still taken would hand its
    // launch over to this one, which is about to quit.
    release_single_instance();
    auto spawned = spawn_impl(command);
    if (!spawned) {
        // This process keeps running, so it must stay the one instance.
        if (was_primary) {
            // Calls the hook directly, because instance_handler_ already posts to the main thread
            // and acquire_single_instance would wrap it again. Another process may have claimed
            // the id meanwhile, so ownership is taken from the answer. The caller gets the spawn
            // error either way.
            auto again = acquire_single_instance_impl(instance_id_, instance_handler_);
            holds_instance_ = again.ok() && again.value() == InstanceRole::Primary;
        }
        return spawned;
    }
    // Reached only once the new process has been started, so a failed restart leaves this one
    // running.
    quit(0);
    return {};
}

std::string Platform::executable_path() const { return executable_path_impl(); }

Result<void> Platform::replace_executable(std::span<const std::uint8_t> contents) {
    std::string path = executable_path();
    // Without a path there is no file to replace, so the hook is not called.
    if (path.empty()) return fail("the program's own file is unknown");
    return replace_executable_impl(path, contents);
}

std::string http_body_too_large(std::uint64_t limit) {
    // An exact multiple is given in MiB: 52428800 gives "50 MiB", while 1000000 gives "1000000
    // bytes".
    constexpr std::uint64_t mib = 1024 * 1024;
    if (limit % mib == 0) return "the answer is larger than " + std::to_string(limit / mib) + " MiB";
    return "the answer is larger than " + std::to_string(limit) + " bytes";
}

void Platform::http_get(const std::string& url, HttpHandlers handlers) {
    // Whatever thread the backend reports on, the handlers run on the main one.
    HttpHandlers on_main;
    // Start and chunk reports are wrapped only when wanted, so without a handler they post no
    // tasks to the main thread. on_done below is wrapped in any case.
    if (handlers.on_start) {
        on_main.on_start = [this, f = handlers.on_start](const HttpStart& start) {
            post_to_main([f, start] { f(start); });
        };
    }
    if (handlers.on_chunk) {
        on_main.on_chunk = [this, f = handlers.on_chunk](std::size_t bytes) { post_to_main([f, bytes] { f(bytes); }); };
    }
    on_main.max_body_bytes = handlers.max_body_bytes;
    auto done = std::make_shared<std::function<void(Result<HttpResponse>)>>(std::move(handlers.on_done));
    on_main.on_done = [this, done](Result<HttpResponse> response) {
        // The posted task must be copyable to fit a std::function; holding the response by pointer
        // means its copies share one body.
        auto shared = std::make_shared<Result<HttpResponse>>(std::move(response));
        post_to_main([done, shared] {
            // Calling an empty std::function would throw, so a caller may leave on_done unset.
            if (*done) (*done)(std::move(*shared));
        });
    };
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        // The refusal uses the wrapped handler, so it arrives as a posted task like the backend's
        // own results.
        on_main.on_done(fail("only http and https addresses can be fetched, not " + url));
        return;
    }
    http_get_impl(url, std::move(on_main));
}

void Platform::run_in_background(std::function<void()> work) { run_in_background_impl(std::move(work)); }

void Platform::stop_background_work() { stop_background_work_impl(); }

}  // namespace quorin
