#include "shell/pageEvents.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/webWindows.h"

namespace quorin {
namespace {

std::string dispatch_script(std::string_view name, const nlohmann::json& payload) {
    // ASCII-only JSON is a valid script expression whatever the text holds;
    // text that is not UTF-8 is replaced rather than failing the delivery.
    constexpr bool ascii_only = true;
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    return "window.__quorinShell&&window.__quorinShell.dispatch(" +
           nlohmann::json(std::string(name)).dump(-1, ' ', ascii_only, replace) + "," +
           payload.dump(-1, ' ', ascii_only, replace) + ")";
}

}  // namespace

bool PageEvents::is_known(std::string_view event) {
    return event == tray_sync_event || event == quit_requested_event;
}

bool PageEvents::page_may_emit(std::string_view event) { return event == tray_sync_event; }

void PageEvents::listen(std::string_view window_label, std::string_view event) {
    listeners_.emplace(std::string(window_label), std::string(event));
}

void PageEvents::unlisten(std::string_view window_label, std::string_view event) {
    listeners_.erase(std::pair(std::string(window_label), std::string(event)));
}

void PageEvents::forget_window(std::string_view window_label) {
    std::erase_if(listeners_, [&](const auto& l) { return l.first == window_label; });
}

std::vector<std::string> PageEvents::emit(std::string_view event, const nlohmann::json& payload) {
    std::string script = dispatch_script(event, payload);
    std::vector<std::string> windows;
    for (const auto& [label, name] : listeners_) {
        if (name == event) windows.push_back(label);
    }
    // A page that cannot be reached misses this event only.
    std::vector<std::string> reached;
    for (const std::string& label : windows) {
        if (windows_.evaluate_script(label, script)) reached.push_back(label);
    }
    return reached;
}

void PageEvents::send_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) {
    // A page that has gone away no longer follows what it asked for.
    (void)windows_.evaluate_script(window_label, dispatch_script(event, payload));
}

}  // namespace quorin
