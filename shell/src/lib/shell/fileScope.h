#pragma once
// Where the pages' file commands may read and write: whole folders (the
// home, documents, downloads and desktop folders) and the files the user
// picked in a dialog during this run. A path is checked after it is made
// real (symbolic links followed, "." and ".." resolved), so no spelling of
// a path reaches outside. Entries whose names begin with a dot (".bashrc",
// ".config/autostart") are not covered by a folder: programs keep their
// settings there, and a page has no business writing them unless the user
// picked that very file.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorin {

class FileScope {
public:
    /** `folder` and everything below it. */
    void allow_folder(const std::filesystem::path& folder);
    /** A file (or, for a folder picked as such, the folder's tree) chosen in a dialog. */
    void allow_picked(const std::filesystem::path& path, bool folder);

    /** The real path to use for `requested`, or why it is refused. */
    Result<std::filesystem::path> check(const std::string& requested) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> files_;
};

// A scope pattern "$HOME/**" split into its folder variable ("HOME"), or nothing.
std::optional<std::string> scope_variable(std::string_view pattern);

}  // namespace quorin
