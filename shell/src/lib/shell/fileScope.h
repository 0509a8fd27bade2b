#pragma once
// Where the pages' file commands may read and write: whole folders (the
// home, documents, downloads and desktop folders) and the files the user
// picked in a dialog during this run.
//
// The check and the open must agree on which file is meant, or a link put
// in the path (or swapped into it after the check) leads somewhere the
// check never saw. So a path is never tidied as text: "." and ".."
// components are refused, the check only splits the path into an allowed
// folder and the part below it, and the open resolves that part beneath
// the folder without following any symbolic link. Entries whose names
// begin with a dot (".bashrc", ".config/autostart") are not covered by a
// folder: programs keep their settings there, and a page has no business
// writing them unless the user picked that very file.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorin {

/** An open file descriptor, closed with its owner. */
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

/** A path the scope allows: a real folder (no links in it) and the relative path below it. */
struct ScopedPath {
    std::filesystem::path folder;
    std::filesystem::path below;  // at least one component; no ".", ".." or empty ones
};

/** How an allowed path is opened (tests pick one; the program lets the kernel decide). */
enum class ScopedOpenMethod {
    Auto,  // openat2 beneath the folder where the kernel has it, else Walk
    Kernel,
    Walk,  // one component at a time, never following a link
};

class FileScope {
public:
    /** `folder` and everything below it. */
    void allow_folder(const std::filesystem::path& folder);
    /** A file (or, for a folder picked as such, the folder's tree) chosen in a dialog. */
    void allow_picked(const std::filesystem::path& path, bool folder);

    /** Where `requested` lies within the scope, or why it is refused. Touches no file. */
    Result<ScopedPath> check(const std::string& requested) const;

private:
    // A folder under the name it was given and its real path: a request may
    // spell it either way, and the open always starts from the real one.
    struct Entry {
        std::filesystem::path given;
        std::filesystem::path real;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> folders_;
    std::vector<Entry> files_;
};

/**
 * Opens `path` with `flags` (and `mode` when creating) without following a
 * symbolic link anywhere below its folder, and never outside it. Errors
 * are the reason alone (errno's text; a link is named as such).
 */
Result<OwnedFd> open_scoped(const ScopedPath& path, int flags, mode_t mode = 0,
                            ScopedOpenMethod method = ScopedOpenMethod::Auto);

// A scope pattern "$HOME/**" split into its folder variable ("HOME"), or nothing.
std::optional<std::string> scope_variable(std::string_view pattern);

}  // namespace quorin
