#include "shell/quitRequests.h"

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "shell/pageEvents.h"

namespace quorin {

bool QuitRequests::request(std::function<void()> end) {
    if (waiting()) return false;
    end_ = std::move(end);
    std::uint64_t round = ++round_;
    auto reached = events_.emit(quit_requested_event, nullptr);
    unanswered_ = {reached.begin(), reached.end()};
    if (unanswered_.empty()) {
        finish();
        return true;
    }
    // A page that hangs, or never loaded its handler, must not keep the
    // process alive.
    platform_.run_after(quit_wait_limit, [this, round, alive = alive_] {
        if (*alive && waiting() && round_ == round) finish();
    });
    return true;
}

void QuitRequests::page_ready(std::string_view window_label) {
    if (!waiting()) return;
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
    unanswered_.clear();
    end();
}

}  // namespace quorin
