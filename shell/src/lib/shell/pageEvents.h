#pragma once
// Events from the shell to the pages. A page listens by name
// ("event.listen"); the shell then delivers each event by evaluating
// window.__quorinShell.dispatch(name, payload) in that page.

#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin {

class WebWindows;

/** The tray's "Sync Now", and a saved quick note: the main page syncs. */
inline constexpr std::string_view tray_sync_event = "tray-sync";
/** The process is about to end: a listening page saves what it must, then calls quit_ready. */
inline constexpr std::string_view quit_requested_event = "quit-requested";

class PageEvents {
public:
    explicit PageEvents(WebWindows& windows) : windows_(windows) {}

    /** Only events the shell knows may be listened to or emitted. */
    static bool is_known(std::string_view event);
    /** Only the shell itself announces the end of the process. */
    static bool page_may_emit(std::string_view event);

    void listen(std::string_view window_label, std::string_view event);
    void unlisten(std::string_view window_label, std::string_view event);
    /** A window that is gone listens to nothing any more. */
    void forget_window(std::string_view window_label);

    /** Sends `event` to every listening page of every window; gives the windows it reached. */
    std::vector<std::string> emit(std::string_view event, const nlohmann::json& payload);
    /** Sends `event` to the page in one window, listening or not (a per-call channel of that page). */
    void send_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload);

private:
    WebWindows& windows_;
    std::set<std::pair<std::string, std::string>, std::less<>> listeners_;  // window label, event
};

}  // namespace quorin
