/*
 * Turns the shell's platform calls into entries in plain containers and lets a test play the
 * desktop, the server and the user. The shell's calls arrive in the `_impl` methods, which log
 * them and keep the handlers they bring. The test-side methods then call those handlers directly,
 * so the shell must have registered one before a test triggers it. Answers that come later wait in
 * the `posted_` queue, which run_posted() drains, while timers wait for advance() to move the
 * `now_` clock. Once `quit_code` is set, neither of the two runs anything more.
 */
#include "fake/fakePlatform.h"

#include <algorithm>
#include <memory>

namespace quorin {

Result<std::string> FakePlatform::post_message(const std::string& window_label, const std::string& page_url,
                                               const std::string& body) {
    // Shared: a command that answers later must not write into a gone frame.
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    // The handler may answer inside this call or keep the callback for later; the callback holds
    // its own reference to `answer`, so both work.
    message_handler(PageMessage{window_label, page_url, body}, [answer](Result<std::string> r) { *answer = std::move(r); });
    // A command that answers later (the credential store, say) has its
    // answer once the loop has run what it posted.
    if (!*answer) run_posted();
    // One drain of the queue does not move the clock or answer HTTP requests, so a command waiting
    // on either ends here. Use send_message() for those.
    if (!*answer) return fail("no reply");
    return **answer;
}

// Leaves the posted tasks queued, so the test decides when the command goes on, for example with
// answer_http() or run_posted().
void FakePlatform::send_message(const std::string& window_label, const std::string& page_url,
                                const std::string& body, MessageReply reply) {
    message_handler(PageMessage{window_label, page_url, body}, std::move(reply));
}

// `chunk_size` must be above zero, as the loop advances by it. A 10000-byte body with the default
// size reports chunks of 4096, 4096 and 1808 bytes.
void FakePlatform::answer_http(std::size_t index, long status, std::string_view body, bool announce_length,
                               std::size_t chunk_size) {
    HttpHandlers& h = http_calls.at(index).handlers;
    // As the real client does: over the limit, the answer fails on its
    // announced length, or once the bytes received pass it.
    auto too_large = [&](std::uint64_t bytes) { return h.max_body_bytes && bytes > *h.max_body_bytes; };
    // Fails before on_start, so the caller sees no head for an answer refused on its announced
    // length.
    if (announce_length && too_large(body.size())) {
        h.on_done(fail(http_body_too_large(*h.max_body_bytes)));
        run_posted();
        return;
    }
    HttpStart head{status, announce_length ? std::optional<std::uint64_t>(body.size()) : std::nullopt};
    if (h.on_start) h.on_start(head);
    // An empty body skips the loop: the caller gets the head and then on_done, with no chunk.
    for (std::size_t at = 0; at < body.size(); at += chunk_size) {
        // Tests the total including this chunk before reporting it. With a limit of 5000 and no
        // announced length, the first 4096 bytes are reported, then 8192 exceeds the limit and the
        // request fails without a second on_chunk.
        if (too_large(at + std::min(chunk_size, body.size() - at))) {
            h.on_done(fail(http_body_too_large(*h.max_body_bytes)));
            run_posted();
            return;
        }
        if (h.on_chunk) h.on_chunk(std::min(chunk_size, body.size() - at));
    }
    // Chunks carry only their sizes; the bytes themselves arrive here, in one piece.
    h.on_done(HttpResponse{status, std::vector<std::uint8_t>(body.begin(), body.end())});
    run_posted();
}

// A length within the limit leaves the request open, since on_done is not called; fail_http() can
// then break it off after the head.
void FakePlatform::announce_http(std::size_t index, long status, std::uint64_t content_length) {
    HttpHandlers& h = http_calls.at(index).handlers;
    if (h.max_body_bytes && content_length > *h.max_body_bytes) {
        h.on_done(fail(http_body_too_large(*h.max_body_bytes)));
    } else if (h.on_start) {
        h.on_start(HttpStart{status, content_length});
    }
    run_posted();
}

void FakePlatform::fail_http(std::size_t index, const std::string& error) {
    http_calls.at(index).handlers.on_done(fail(error));
    run_posted();
}

void FakePlatform::launch_again(SecondLaunch launch) {
    second_launch_handler(launch);
    run_posted();
}

// Calls the handler of the first matching shortcut twice, pressed then released, and leaves
// whatever it posts in the queue.
bool FakePlatform::press(const KeyCombo& combo) {
    for (const Shortcut& s : shortcuts) {
        if (s.combo != combo) continue;
        // A copy, because the handler may unregister its own shortcut, which would destroy the
        // stored function while it runs. Returning straight after the calls also keeps the loop
        // off a changed vector.
        ShortcutHandler handler = s.handler;
        handler(KeyState::Pressed);
        handler(KeyState::Released);
        return true;
    }
    return false;
}

void FakePlatform::user_closes(std::string_view label) { (void)close_window(label); }

// The result is what the shell decided at once; tasks posted by the key press run afterwards and
// cannot change it.
bool FakePlatform::press_in_window(std::string_view label, const KeyCombo& combo) {
    bool taken = window_key_pressed(label, combo);
    run_posted();
    return taken;
}

bool FakePlatform::finish_loading(std::string_view label) {
    if (!has_window(label)) return false;
    page_loaded(label);
    run_posted();
    return true;
}

bool FakePlatform::crash_page(std::string_view label) {
    if (!has_window(label)) return false;
    page_crashed(label);
    run_posted();
    return true;
}

// The clock jumps the whole way before any timer runs, so timers set meanwhile count from the new
// time. With advance(100) from 0, a timer due at 30 that sets another for 50 ms makes that one due
// at 150, not within this call.
void FakePlatform::advance(std::chrono::milliseconds time) {
    now_ += time;
    while (!timers_.empty() && timers_.begin()->first <= now_ && !quit_code) {
        // Taken out of the map before it runs, because the task may add timers and so change which
        // entry comes first.
        auto task = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        task();
        run_posted();
    }
}

// Each task leaves the queue before it runs, so it may post more, which run in this same call, or
// even call run_posted() itself. After a quit the remaining tasks stay queued.
void FakePlatform::run_posted() {
    while (!posted_.empty() && !quit_code) {
        auto task = std::move(posted_.front());
        posted_.pop_front();
        task();
    }
}

Result<InstanceRole> FakePlatform::acquire_single_instance_impl(const std::string& app_id,
                                                                SecondLaunchHandler on_second) {
    // Logged before the outcome is decided, as in the other calls, so a test also sees the
    // attempts that fail.
    calls.push_back("acquire_single_instance " + app_id);
    second_launch_handler = std::move(on_second);
    return role;
}

void FakePlatform::release_single_instance_impl() { calls.push_back("release_single_instance"); }

void FakePlatform::add_page_script_impl(std::string source) {
    calls.push_back("add_page_script");
    page_scripts.push_back(std::move(source));
}

void FakePlatform::set_asset_handler_impl(AssetHandler handler) {
    calls.push_back("set_asset_handler");
    asset_handler = std::move(handler);
}

void FakePlatform::set_message_handler_impl(MessageHandler handler) {
    calls.push_back("set_message_handler");
    message_handler = std::move(handler);
}

Result<void> FakePlatform::open_display_impl(const WebSetup& setup) {
    calls.push_back("open_display");
    if (display_error) return fail(*display_error);
    web_setup = setup;
    return {};
}

// Even with the display settled the task is queued, not run here, so the caller never sees it run
// before this call returns.
void FakePlatform::when_display_ready_impl(std::function<void()> task) {
    if (display_settled) {
        post_to_main_impl(std::move(task));
    } else {
        waiting_for_display_.push_back(std::move(task));
    }
}

// The flag is set and the waiting list emptied before anything runs, so a task that calls
// when_display_ready again goes to the queue rather than back to the list.
void FakePlatform::settle_display() {
    display_settled = true;
    for (auto& task : waiting_for_display_) posted_.push_back(std::move(task));
    waiting_for_display_.clear();
    run_posted();
}

// Does not block: it returns once the queue is empty or a quit was asked for, with 0 if nobody
// quit.
int FakePlatform::run_loop_impl() {
    calls.push_back("run_loop");
    run_posted();
    return quit_code.value_or(0);
}

void FakePlatform::post_to_main_impl(std::function<void()> task) { posted_.push_back(std::move(task)); }

// Only notes the code: the task that asked to quit still finishes, and run_posted() and advance()
// stop before their next one.
void FakePlatform::quit_impl(int exit_code) {
    calls.push_back("quit " + std::to_string(exit_code));
    quit_code = exit_code;
}

// Stored by absolute time: a 50 ms delay set when the clock stands at 200 falls due at 250. Timers
// due at the same time run in the order they were set.
void FakePlatform::run_after_impl(std::chrono::milliseconds delay, std::function<void()> task) {
    timers_.emplace(now_ + delay, std::move(task));
}

Result<void> FakePlatform::create_window_impl(const WindowRecord& record, const std::string& url) {
    calls.push_back("create_window " + record.label);
    // Visibility starts from the record and then follows show and hide, while `record` keeps the
    // requested value. A label used again replaces the old window along with its noted operations.
    windows[record.label] = Window{record, url, record.visible, {}};
    return {};
}

bool FakePlatform::has_window_impl(std::string_view label) const { return windows.find(label) != windows.end(); }

Result<void> FakePlatform::window_op_impl(std::string_view label, WindowOp op) {
    auto it = windows.find(label);
    // Indexed by the numeric value of `op`, so the order must match the enumerators of WindowOp.
    static constexpr const char* names[] = {"show", "hide", "focus", "unminimize", "close", "reload"};
    std::string name = names[static_cast<int>(op)];
    calls.push_back(name + " " + std::string(label));
    it->second.ops.push_back(name);
    if (op == WindowOp::Show) it->second.visible = true;
    if (op == WindowOp::Hide) it->second.visible = false;
    if (op == WindowOp::Close) {
        // Copied because `label` may view text owned by the window being erased. The window is
        // gone from the map before window_gone() is told, so has_window_impl() already answers
        // false there.
        std::string gone(label);
        windows.erase(it);
        window_gone(gone);
    }
    return {};
}

Result<void> FakePlatform::evaluate_script_impl(std::string_view label, const std::string& script) {
    calls.push_back("evaluate_script " + std::string(label));
    scripts.emplace_back(label, script);
    return {};
}

void FakePlatform::hold_keys_impl(std::string_view label) {
    calls.push_back("hold_keys " + std::string(label));
    windows.find(label)->second.keys_held = true;
}

void FakePlatform::release_keys_impl(std::string_view label) {
    calls.push_back("release_keys " + std::string(label));
    windows.find(label)->second.keys_held = false;
}

Result<void> FakePlatform::open_uri_impl(std::string_view uri) {
    calls.push_back("open_uri " + std::string(uri));
    opened_uris.emplace_back(uri);
    return {};
}

Result<void> FakePlatform::spawn_impl(const std::vector<std::string>& args) {
    calls.push_back("spawn");
    if (spawn_error) return fail(*spawn_error);
    spawned.push_back(args);
    return {};
}

std::string FakePlatform::executable_path_impl() const { return executable; }

// Touches no file: the bytes are copied into `replaced`, as the span does not own them, and the
// path appears only in the call log.
Result<void> FakePlatform::replace_executable_impl(const std::string& path, std::span<const std::uint8_t> contents) {
    calls.push_back("replace_executable " + path);
    if (replace_error) return fail(*replace_error);
    replaced.emplace_back(contents.begin(), contents.end());
    return {};
}

void FakePlatform::http_get_impl(const std::string& url, HttpHandlers handlers) {
    calls.push_back("http_get " + url);
    // Nothing is answered here. The position in this list is the `index` that answer_http(),
    // announce_http() and fail_http() take.
    http_calls.push_back({url, std::move(handlers)});
}

// Background work runs with the posted tasks, in order: tests stay single-threaded.
void FakePlatform::run_in_background_impl(std::function<void()> work) { posted_.push_back(std::move(work)); }

// Tests go on driving the shell after its loop has returned: only noted.
void FakePlatform::stop_background_work_impl() { background_stopped = true; }

Result<void> FakePlatform::create_tray_impl(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                                            TrayStatusHandler on_status) {
    calls.push_back("create_tray");
    if (tray_error) return fail(*tray_error);
    tray = TrayRecord{layout, std::move(on_menu), std::move(on_icon)};
    // As the desktop would: the answer comes later.
    post_to_main_impl([on_status = std::move(on_status), status = tray_status] { on_status(status); });
    return {};
}

Result<void> FakePlatform::register_shortcut_impl(const KeyCombo& combo, ShortcutHandler handler) {
    calls.push_back("register_shortcut " + combo.keysym);
    // Compares the keysym alone, so a refused key is refused in every combination, whereas
    // unregistering needs the whole combination to match.
    if (std::find(refused_keysyms.begin(), refused_keysyms.end(), combo.keysym) != refused_keysyms.end()) {
        return fail("the key is taken by another program");
    }
    shortcuts.push_back({combo, std::move(handler)});
    return {};
}

Result<void> FakePlatform::unregister_shortcut_impl(const KeyCombo& combo) {
    calls.push_back("unregister_shortcut " + combo.keysym);
    auto it = std::find_if(shortcuts.begin(), shortcuts.end(), [&](const Shortcut& s) { return s.combo == combo; });
    if (it == shortcuts.end()) return fail("not registered");
    shortcuts.erase(it);
    return {};
}

// The store answers later, as a real one does, with the posted tasks.
void FakePlatform::read_secret_impl(const std::string& entry, SecretReadDone done) {
    calls.push_back("read_secret " + entry);
    posted_.push_back([this, entry, done = std::move(done)] {
        // No store reads as nothing stored, as on a desktop without one.
        if (secret_store_error) return done(std::optional<std::string>());
        // Being locked matters only for an entry that exists; a missing one still reads as nothing
        // stored. These fields are read when the task runs, so a test can change them after the
        // request.
        if (keyring_locked && secrets.contains(entry)) return done(fail(std::string(secret_store_locked)));
        auto it = secrets.find(entry);
        done(it == secrets.end() ? std::optional<std::string>() : std::optional<std::string>(it->second));
    });
}

void FakePlatform::write_secret_impl(const std::string& entry, const std::string& value, SecretDone done) {
    calls.push_back("write_secret " + entry);
    posted_.push_back([this, entry, value, done = std::move(done)] {
        // Unlike a read, a write without a store is an error, since the value would be lost.
        if (secret_store_error) return done(fail(*secret_store_error));
        secrets[entry] = value;
        done({});
    });
}

void FakePlatform::remove_secret_impl(const std::string& entry, SecretDone done) {
    calls.push_back("remove_secret " + entry);
    posted_.push_back([this, entry, done = std::move(done)] {
        if (secret_store_error) return done(fail(*secret_store_error));
        // Removing an entry that was never stored also succeeds.
        secrets.erase(entry);
        done({});
    });
}

void FakePlatform::show_notification_impl(const std::string& title, const std::string& body, NotificationDone done) {
    calls.push_back("show_notification");
    // The notification server answers later, as over the bus.
    posted_.push_back([this, title, body, done = std::move(done)] {
        if (notification_error) return done(fail(*notification_error));
        // Noted only when shown; a failed one leaves just its line in `calls`.
        notifications.emplace_back(title, body);
        done({});
    });
}

// The answer is copied when the dialog is asked for, so `dialog_answer` must be set before that,
// not merely before the loop runs.
void FakePlatform::run_file_dialog_impl(const FileDialogRequest& request, FileDialogDone done) {
    calls.push_back(request.kind == FileDialogRequest::Kind::Open ? "open_dialog" : "save_dialog");
    dialogs.push_back(request);
    // The user answers later, as with a real dialog.
    post_to_main_impl([answer = dialog_answer, done = std::move(done)] { done(answer); });
}

// A folder the test has not set gives an empty string.
std::string FakePlatform::user_folder_impl(UserFolder folder) const {
    auto it = folders.find(folder);
    return it == folders.end() ? std::string() : it->second;
}

}  // namespace quorin
