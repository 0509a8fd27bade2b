#include "facilities/desktopFacilities.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "config/userFolders.h"
#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {
namespace {

// --- dialogs ------------------------------------------------------------------

// filters: [{name: "Backup", extensions: ["json"]}, ...]
Result<std::vector<FileFilter>> filters_arg(const CommandCall& call) {
    std::vector<FileFilter> filters;
    auto it = call.args.find("filters");
    if (it == call.args.end() || it->is_null()) return filters;
    constexpr const char* shape = "a list of {name, extensions}";
    if (!it->is_array()) return bad_argument(call, "filters", shape);
    for (const auto& entry : *it) {
        if (!entry.is_object()) return bad_argument(call, "filters", shape);
        auto name = entry.find("name");
        auto extensions = entry.find("extensions");
        if (name == entry.end() || !name->is_string() || extensions == entry.end() || !extensions->is_array()) {
            return bad_argument(call, "filters", shape);
        }
        FileFilter filter{name->get<std::string>(), {}};
        for (const auto& extension : *extensions) {
            if (!extension.is_string()) return bad_argument(call, "filters", shape);
            std::string text = extension.get<std::string>();
            if (text.empty() || text.find('/') != std::string::npos) return bad_argument(call, "filters", shape);
            filter.extensions.push_back(std::move(text));
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

CommandResult run_dialog(Shell& shell, const CommandCall& call, FileDialogRequest::Kind kind) {
    FileDialogRequest request;
    request.kind = kind;
    auto filters = filters_arg(call);
    if (!filters) return fail(filters.error());
    request.filters = std::move(filters.value());
    auto default_path = optional_string_arg(call, "defaultPath");
    if (!default_path) return fail(default_path.error());
    request.default_path = default_path.value().value_or("");
    if (kind == FileDialogRequest::Kind::Open) {
        auto multiple = optional_bool_arg(call, "multiple");
        if (!multiple) return fail(multiple.error());
        auto directory = optional_bool_arg(call, "directory");
        if (!directory) return fail(directory.error());
        request.multiple = multiple.value().value_or(false);
        request.directory = directory.value().value_or(false);
    }

    auto picked = shell.platform().run_file_dialog(request);
    if (!picked) return fail(picked.error());
    if (!picked.value() || picked.value()->empty()) return null_answer;
    const std::vector<std::string>& paths = *picked.value();
    // What the user picked may be read or written for the rest of the run.
    for (const std::string& path : paths) shell.file_scope().allow_picked(path, request.directory);
    if (request.multiple) return nlohmann::json(paths).dump();
    return nlohmann::json(paths.front()).dump();
}

// --- start at login ------------------------------------------------------------

// An argument of an Exec line, quoted as the desktop entry format wants it:
// inside double quotes, '"', '`', '$' and '\' take a backslash; the line is
// itself a string value, in which a backslash is written twice; '%' is a
// field code unless doubled.
std::string exec_argument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else if (c == '\n' || c == '\r') {
            quoted += ' ';  // never in a path we write, and would end the line
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

Result<void> write_entry(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) return fail("cannot create " + std::filesystem::path(path).parent_path().string() + ": " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return fail("cannot write " + path);
    return {};
}

}  // namespace

std::optional<CommandResult> NotificationsFacility::handle_command(Shell& shell, const CommandCall& call) {
    if (call.name != "notification.notify") return std::nullopt;
    auto title = string_arg(call, "title");
    if (!title) return fail(title.error());
    auto body = optional_string_arg(call, "body");
    if (!body) return fail(body.error());
    if (auto shown = shell.platform().show_notification(title.value(), body.value().value_or("")); !shown) {
        return fail(shown.error());
    }
    return null_answer;
}

std::optional<CommandResult> DialogsFacility::handle_command(Shell& shell, const CommandCall& call) {
    if (call.name == "dialog.open") return run_dialog(shell, call, FileDialogRequest::Kind::Open);
    if (call.name == "dialog.save") return run_dialog(shell, call, FileDialogRequest::Kind::Save);
    return std::nullopt;
}

std::string autostart_entry_path(const Shell& shell) {
    std::string folder = user_autostart_folder();
    if (folder.empty()) return {};
    return folder + "/" + shell.context().identity.package_name + ".desktop";
}

std::string autostart_entry(const std::string& product_name, const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" + product_name + "\n"
           "Exec=" + exec_argument(executable) + " --autostart\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<CommandResult> AutostartFacility::handle_command(Shell& shell, const CommandCall& call) {
    if (!call.name.starts_with("autostart.")) return std::nullopt;
    std::string path = autostart_entry_path(shell);
    if (call.name == "autostart.is_enabled") {
        std::error_code ec;
        return std::string(!path.empty() && std::filesystem::is_regular_file(path, ec) ? "true" : "false");
    }
    if (path.empty()) return fail("start at login needs a home folder");
    if (call.name == "autostart.enable") {
        std::string executable = shell.platform().executable_path();
        if (executable.empty()) return fail("the path of the running program is not known");
        auto written = write_entry(path, autostart_entry(shell.context().identity.product_name, executable));
        if (!written) return fail(written.error());
        return null_answer;
    }
    if (call.name == "autostart.disable") {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) return fail("cannot remove " + path + ": " + ec.message());
        return null_answer;
    }
    return std::nullopt;
}

}  // namespace quorin
