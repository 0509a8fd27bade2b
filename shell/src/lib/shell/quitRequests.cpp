#include "shell/quitRequests.h"

#include <nlohmann/json.hpp>

#include "platform/mainLoop.h"
#include "shell/pageEvents.h"

namespace quorin {

bool QuitRequests::request(std::function<void()> end) {
    if (waiting()) return false;
    std::uint64_t round = start(std::move(end));
    ask_pages();
    if (waiting()) wait_for_pages(round);
    return true;
}

bool QuitRequests::request_after_keys(std::function<void()> end) {
    if (waiting()) return false;
    wait_for_pages(start(std::move(end)));
    return true;
}

void QuitRequests::keys_handled(std::function<void()> end) {
    if (!waiting()) {
        (void)request(std::move(end));
    } else if (!asked_) {
        ask_pages();
    }
}

std::uint64_t QuitRequests::start(std::function<void()> end) {
    end_ = std::move(end);
    asked_ = false;
    return ++round_;
}

void QuitRequests::wait_for_pages(std::uint64_t round) {
    // A page that hangs, or never loaded its handler, must not keep the
    // process alive.
    loop_.run_after(quit_wait_limit, [this, round, alive = alive_] {
        if (!*alive || !waiting() || round_ != round) return;
        if (asked_) return finish();
        // The quit key reached no page that could say so (its page hangs,
        // a frame had the focus): the pages are asked now, and get their
        // usual wait.
        ask_pages();
        if (waiting()) wait_for_pages(round);
    });
}

void QuitRequests::ask_pages() {
    asked_ = true;
    auto reached = events_.emit(quit_requested_event, nullptr);
    unanswered_ = {reached.begin(), reached.end()};
    if (unanswered_.empty()) finish();
}

void QuitRequests::page_ready(std::string_view window_label) {
    if (!waiting() || !asked_) return;
    auto it = unanswered_.find(window_label);
    if (it == unanswered_.end()) return;
    unanswered_.erase(it);
    if (unanswered_.empty()) finish();
}

void QuitRequests::window_gone(std::string_view window_label) { page_ready(window_label); }

void QuitRequests::finish() {
    // Cleared first: an end that fails (a restart that cannot start the
    // program) leaves the process running and able to take a new request.
    auto end = std::move(end_);
    end_ = nullptr;
    asked_ = false;
    unanswered_.clear();
    end();
}

}  // namespace quorin
