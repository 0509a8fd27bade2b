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

// Where a dialog starts. A page cannot know the user's folders, so it names
// one as the file scope does ("$DOWNLOAD/report.pdf"); a folder that is not
// known or not there gives the home folder. A bare name to save under starts
// in the home folder too, not in whatever folder the program was started from.
std::string dialog_start(const DesktopServices& desktop, const std::string& given, FileDialogRequest::Kind kind) {
    std::string home = desktop.user_folder(UserFolder::Home);
    auto under = [](const std::string& folder, const std::string& name) {
        if (folder.empty()) return name;
        return name.empty() ? folder : folder + "/" + name;
    };
    std::size_t slash = given.find('/');
    if (given.starts_with('$') && slash != std::string::npos) {
        // "$5 plan/..." is a path like any other.
        if (auto folder = user_folder_named(std::string_view(given).substr(1, slash - 1))) {
            std::string path = desktop.user_folder(*folder);
            std::error_code ec;
            if (path.empty() || !std::filesystem::is_directory(path, ec)) path = home;
            return under(path, given.substr(slash + 1));
        }
    }
    if (kind == FileDialogRequest::Kind::Save && !given.empty() && slash == std::string::npos) return under(home, given);
    return given;
}

// The answer to a dialog command: null when cancelled, else the path (a list for `multiple`).
CommandResult dialog_answer(Shell& shell, const FileDialogRequest& request, std::string_view command,
                            Result<PickedPaths> picked) {
    if (!picked) return fail(picked.error());
    if (!picked.value() || picked.value()->empty()) return null_answer;
    const std::vector<std::string>& paths = *picked.value();
    std::string answer;
    try {
        answer = request.multiple ? nlohmann::json(paths).dump() : nlohmann::json(paths.front()).dump();
    } catch (const nlohmann::json::exception& e) {
        // A file name that is not UTF-8 cannot travel in the answer.
        return fail("cannot answer " + std::string(command) + ": " + e.what());
    }
    // What the user picked may be read or written for the rest of the run.
    for (const std::string& path : paths) shell.file_scope().allow_picked(path, request.directory);
    return answer;
}

void run_dialog(DesktopServices& desktop, Shell& shell, const CommandCall& call, FileDialogRequest::Kind kind,
                CommandReply reply) {
    FileDialogRequest request;
    request.kind = kind;
    auto filters = filters_arg(call);
    if (!filters) return reply(fail(filters.error()));
    request.filters = std::move(filters.value());
    auto default_path = optional_string_arg(call, "defaultPath");
    if (!default_path) return reply(fail(default_path.error()));
    request.default_path = dialog_start(desktop, default_path.value().value_or(""), kind);
    if (kind == FileDialogRequest::Kind::Open) {
        auto multiple = optional_bool_arg(call, "multiple");
        if (!multiple) return reply(fail(multiple.error()));
        auto directory = optional_bool_arg(call, "directory");
        if (!directory) return reply(fail(directory.error()));
        request.multiple = multiple.value().value_or(false);
        request.directory = directory.value().value_or(false);
    }

    // Answered when the user is done with the dialog; the windows go on meanwhile.
    desktop.run_file_dialog(
        request, [&shell, request, command = std::string(call.name), reply = std::move(reply)](Result<PickedPaths> picked) {
            reply(dialog_answer(shell, request, command, std::move(picked)));
        });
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

void notify(DesktopServices& desktop, const CommandCall& call, CommandReply reply) {
    auto title = string_arg(call, "title");
    if (!title) return reply(fail(title.error()));
    auto body = optional_string_arg(call, "body");
    if (!body) return reply(fail(body.error()));
    desktop.show_notification(title.value(), body.value().value_or(""), [reply = std::move(reply)](Result<void> shown) {
        if (!shown) return reply(fail(shown.error()));
        reply(null_answer);
    });
}

}  // namespace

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

namespace {

CommandResult autostart_is_enabled(Shell& shell, const CommandCall&) {
    std::string path = autostart_entry_path(shell);
    std::error_code ec;
    return std::string(!path.empty() && std::filesystem::is_regular_file(path, ec) ? "true" : "false");
}

CommandResult autostart_enable(const Program& program, Shell& shell) {
    std::string path = autostart_entry_path(shell);
    if (path.empty()) return fail("start at login needs a home folder");
    std::string executable = program.executable_path();
    if (executable.empty()) return fail("the path of the running program is not known");
    auto written = write_entry(path, autostart_entry(shell.context().identity.product_name, executable));
    if (!written) return fail(written.error());
    return null_answer;
}

CommandResult autostart_disable(Shell& shell, const CommandCall&) {
    std::string path = autostart_entry_path(shell);
    if (path.empty()) return fail("start at login needs a home folder");
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return fail("cannot remove " + path + ": " + ec.message());
    return null_answer;
}

}  // namespace

std::vector<Command> NotificationsFacility::commands() {
    return {{"notification.notify", Callers::GrantedWindows,
             AnswerLater([&desktop = desktop_](Shell&, const CommandCall& call, CommandReply reply) {
                 notify(desktop, call, std::move(reply));
             })}};
}

Result<StartFlow> DialogsFacility::init(Shell& shell) {
    windows_.set_files_dropped_handler([this, &shell](std::string_view label, const std::vector<std::string>& paths) {
        std::vector<std::string> files;
        for (const std::string& path : paths) {
            // Only plain files: a dropped folder would open its whole tree.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            shell.file_scope().allow_picked(path, false);
            files.push_back(path);
        }
        dropped_.insert_or_assign(std::string(label), std::move(files));
    });
    return StartFlow::Continue;
}

void DialogsFacility::window_gone(Shell&, std::string_view label) {
    if (auto it = dropped_.find(label); it != dropped_.end()) dropped_.erase(it);
}

std::vector<Command> DialogsFacility::commands() {
    // Backup export and import, note export; files dropped on the attachments and the editor.
    return {
        {"drop.take_files", Callers::GrantedWindows, AnswerNow([this](Shell&, const CommandCall& call) -> CommandResult {
             auto it = dropped_.find(call.window_label);
             if (it == dropped_.end()) return std::string("[]");
             nlohmann::json files = nlohmann::json::array();
             for (const std::string& path : it->second) {
                 files.push_back({{"path", path}, {"name", std::filesystem::path(path).filename().string()}});
             }
             dropped_.erase(it);
             return files.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
         })},
        {"dialog.open", Callers::GrantedWindows,
         AnswerLater([&desktop = desktop_](Shell& shell, const CommandCall& call, CommandReply reply) {
             run_dialog(desktop, shell, call, FileDialogRequest::Kind::Open, std::move(reply));
         })},
        {"dialog.save", Callers::GrantedWindows,
         AnswerLater([&desktop = desktop_](Shell& shell, const CommandCall& call, CommandReply reply) {
             run_dialog(desktop, shell, call, FileDialogRequest::Kind::Save, std::move(reply));
         })},
    };
}

std::vector<Command> AutostartFacility::commands() {
    // The settings page's start-at-login switch.
    return {
        {"autostart.enable", Callers::GrantedWindows,
         AnswerNow([&program = program_](Shell& shell, const CommandCall&) {
             return autostart_enable(program, shell);
         })},
        {"autostart.disable", Callers::GrantedWindows, AnswerNow(autostart_disable)},
        {"autostart.is_enabled", Callers::GrantedWindows, AnswerNow(autostart_is_enabled)},
    };
}

}  // namespace quorin
