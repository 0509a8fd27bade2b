#include "shell/pageEvents.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/platform.h"

namespace quorin {
namespace {

std::string dispatch_script(std::string_view name, const nlohmann::json& payload) {
    // ASCII-only JSON is a valid script expression whatever the text holds.
    constexpr bool ascii_only = true;
    return "window.__quorinShell&&window.__quorinShell.dispatch(" +
           nlohmann::json(std::string(name)).dump(-1, ' ', ascii_only) + "," + payload.dump(-1, ' ', ascii_only) +
           ")";
}

}  // namespace

bool PageEvents::is_known(std::string_view event) { return event == tray_sync_event; }

void PageEvents::listen(std::string_view window_label, std::string_view event) {
    listeners_.emplace(std::string(window_label), std::string(event));
}

void PageEvents::unlisten(std::string_view window_label, std::string_view event) {
    listeners_.erase(std::pair(std::string(window_label), std::string(event)));
}

void PageEvents::forget_window(std::string_view window_label) {
    std::erase_if(listeners_, [&](const auto& l) { return l.first == window_label; });
}

void PageEvents::emit(std::string_view event, const nlohmann::json& payload) {
    std::string script = dispatch_script(event, payload);
    std::vector<std::string> windows;
    for (const auto& [label, name] : listeners_) {
        if (name == event) windows.push_back(label);
    }
    // A page that cannot be reached misses this event only.
    for (const std::string& label : windows) (void)platform_.evaluate_script(label, script);
}

}  // namespace quorin
