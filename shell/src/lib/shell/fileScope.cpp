#include "shell/fileScope.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace quorin {
namespace {

namespace fs = std::filesystem;

fs::path real_path(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

bool covers(const fs::path& folder, const fs::path& real) {
    fs::path rel = real.lexically_relative(folder);
    if (rel.empty()) return false;
    for (const fs::path& part : rel) {
        std::string name = part.string();
        if (name == "..") return false;
        if (name != "." && name.starts_with('.')) return false;
    }
    return true;
}

}  // namespace

void FileScope::allow_folder(const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return;
    std::lock_guard lock(mutex_);
    folders_.push_back(real_path(folder));
}

void FileScope::allow_picked(const fs::path& path, bool folder) {
    if (path.empty() || !path.is_absolute()) return;
    std::lock_guard lock(mutex_);
    (folder ? folders_ : files_).push_back(real_path(path));
}

Result<fs::path> FileScope::check(const std::string& requested) const {
    if (requested.empty()) return fail("no path given");
    if (requested.find('\0') != std::string::npos) return fail("the path holds a NUL character");
    fs::path path(requested);
    if (!path.is_absolute()) return fail("the path must be absolute: " + requested);
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return fail("cannot resolve " + requested + ": " + ec.message());
    std::lock_guard lock(mutex_);
    if (std::find(files_.begin(), files_.end(), real) != files_.end()) return real;
    for (const fs::path& folder : folders_) {
        if (covers(folder, real)) return real;
    }
    return fail("access to " + requested + " is not allowed: it is outside the folders this program may use");
}

std::optional<std::string> scope_variable(std::string_view pattern) {
    if (!pattern.starts_with('$') || !pattern.ends_with("/**")) return std::nullopt;
    return std::string(pattern.substr(1, pattern.size() - 4));
}

}  // namespace quorin
