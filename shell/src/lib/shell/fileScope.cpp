/*
 * Decides whether a requested path lies within the allowed folders and picked files, then opens it
 * without following links. Allowing a path records its given and its real form; the check matches
 * a request against both and returns a real folder plus the part below it. That pair is what the
 * open takes, through openat2 or, where that is unavailable, a walk from the root one name at a
 * time. Descriptors travel in an owner that closes them, and a mutex guards the entry lists.
 */
#include "shell/fileScope.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace quorin {
namespace {

namespace fs = std::filesystem;
using Components = std::vector<std::string>;

/** The names of an absolute path; empty ones (from "//" or a trailing "/") are dropped. */
Components components_of(std::string_view path) {
    // "." and ".." are kept as names, which lets the check see and refuse them.
    Components names;
    while (!path.empty()) {
        std::size_t end = path.find('/');
        std::string_view name = path.substr(0, end);
        if (!name.empty()) names.emplace_back(name);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return names;
}

fs::path path_of(Components::const_iterator begin, Components::const_iterator end, bool absolute) {
    fs::path path = absolute ? fs::path("/") : fs::path();
    for (auto it = begin; it != end; ++it) path /= *it;
    return path;
}

fs::path real_path(const fs::path& path) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and appends the rest, so a folder not yet
    // created can still be entered. On an error only the text is tidied.
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

bool starts_with(const Components& path, const Components& prefix) {
    // Whole names are compared, so "/home/al" is no prefix of "/home/alice". The size test comes
    // first because std::equal reads as many names from path as prefix has.
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string errno_text(int err) {
    if (err == ELOOP) return "the path passes through a symbolic link";
    if (err == EXDEV) return "the path leads outside its folder";
    // Opening a FIFO that nobody reads, a socket or a device without its
    // driver: all special files, never a file of text.
    if (err == ENXIO) return "not a regular file";
    return std::strerror(err);
}

Error open_error(int err) { return fail(errno_text(err)); }

long openat2_call(int dirfd, const char* path, int flags, mode_t mode, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 rejects a non-zero mode when nothing is to be created.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = resolve;
    long fd;
    do {
        // EAGAIN means the kernel could not rule out a race with a rename during the lookup;
        // trying again is the expected response.
        fd = syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return fd;
}

/** One step of a walk: a name in `dir`, never through a link (a link is ELOOP). */
int open_component(int dir, const std::string& name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOTDIR) {
        // O_PATH | O_DIRECTORY on a link says "not a folder"; name it for what it is.
        struct stat st {};
        // Both branches set errno, since fstatat may have overwritten the ENOTDIR the caller is to
        // report.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
        else errno = ENOTDIR;
    }
    return fd;
}

Result<OwnedFd> open_by_walk(const ScopedPath& path, int flags, mode_t mode) {
    // The folder's own names are walked as well, so a link that has replaced one of them is
    // refused too.
    Components names = components_of(path.folder.string());
    Components below = components_of(path.below.string());
    names.insert(names.end(), below.begin(), below.end());
    OwnedFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return open_error(errno);
    // Stops before the last name, which is opened with the caller's flags instead of as a folder.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        OwnedFd next(open_component(dir.get(), names[i], O_PATH | O_DIRECTORY, 0));
        if (next.get() < 0) return open_error(errno);
        // The move closes the parent's descriptor, so at most two folders are open at a time.
        dir = std::move(next);
    }
    // back() needs at least one name; open_scoped has already refused an empty part below the
    // folder.
    int fd = open_component(dir.get(), names.back(), flags, mode);
    if (fd < 0) return open_error(errno);
    return OwnedFd(fd);
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileScope::allow_folder(const fs::path& folder) {
    // An empty or relative folder is ignored silently and grants nothing.
    if (folder.empty() || !folder.is_absolute()) return;
    std::lock_guard lock(mutex_);
    folders_.push_back({folder.lexically_normal(), real_path(folder)});
}

void FileScope::allow_picked(const fs::path& path, bool folder) {
    if (path.empty() || !path.is_absolute()) return;
    std::lock_guard lock(mutex_);
    (folder ? folders_ : files_).push_back({path.lexically_normal(), real_path(path)});
}

Result<ScopedPath> FileScope::check(const std::string& requested) const {
    if (requested.empty()) return fail("no path given");
    if (requested.find('\0') != std::string::npos) return fail("the path holds a NUL character");
    if (!requested.starts_with('/')) return fail("the path must be absolute: " + requested);
    Components names = components_of(requested);
    for (const std::string& name : names) {
        if (name == "." || name == "..") {
            return fail("the path " + requested + " must not contain \".\" or \"..\": give the file's own path");
        }
    }
    Error refused = fail("access to " + requested +
                         " is not allowed: it is outside the folders this program may use");
    // A request for "/" alone has no names.
    if (names.empty()) return refused;

    std::lock_guard lock(mutex_);
    for (const Entry& file : files_) {
        // A picked file must match in full. This comes before the dot rule, so a picked ".bashrc"
        // is allowed.
        if (names == components_of(file.given.string()) || names == components_of(file.real.string())) {
            return ScopedPath{file.real.parent_path(), file.real.filename()};
        }
    }
    // The deepest folder that holds the path: a user folder that is itself
    // a link (~/Documents -> /data/docs) is reached through its own entry.
    const Entry* best = nullptr;
    std::size_t best_depth = 0;
    for (const Entry& folder : folders_) {
        for (const fs::path* form : {&folder.given, &folder.real}) {
            Components prefix = components_of(form->string());
            // The strict size test leaves at least one name below the folder, so the folder itself
            // is never a match. With /home/a and /home/a/Documents (really /data/docs) allowed,
            // /home/a/Documents/x.txt matches at depths 2 and 3; depth 3 wins and gives /data/docs
            // plus x.txt.
            if (prefix.size() < names.size() && starts_with(names, prefix) && (!best || prefix.size() > best_depth)) {
                best = &folder;
                best_depth = prefix.size();
            }
        }
    }
    if (!best) return refused;
    // Only names below the matched folder are tested, so a picked folder may itself have a dot
    // name, but hidden entries inside it stay refused.
    for (auto it = names.begin() + static_cast<std::ptrdiff_t>(best_depth); it != names.end(); ++it) {
        if (it->starts_with('.')) return refused;
    }
    return ScopedPath{best->real, path_of(names.begin() + static_cast<std::ptrdiff_t>(best_depth), names.end(), false)};
}

Result<OwnedFd> open_scoped(const ScopedPath& path, int flags, mode_t mode, ScopedOpenMethod method) {
    if (path.below.empty() || !path.folder.is_absolute()) return fail("no file to open");
    if (method == ScopedOpenMethod::Walk) return open_by_walk(path, flags, mode);

    // The folder's real path holds no link, so none may be followed on the
    // way to it either: a folder swapped for a link since is refused.
    long dir = openat2_call(AT_FDCWD, path.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0, RESOLVE_NO_SYMLINKS);
    // Only Auto falls back; Kernel reports the error, which keeps the two methods distinct.
    if (dir < 0 && (errno == ENOSYS || errno == EPERM) && method == ScopedOpenMethod::Auto) {
        // An older kernel, or a sandbox that filters the call.
        return open_by_walk(path, flags, mode);
    }
    if (dir < 0) return open_error(errno);
    OwnedFd folder(static_cast<int>(dir));
    // The lookup starts at the descriptor just opened, so renaming the folder in between does not
    // change which one is used.
    long fd = openat2_call(folder.get(), path.below.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode,
                           RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
    if (fd < 0) return open_error(errno);
    return OwnedFd(static_cast<int>(fd));
}

std::optional<std::string> scope_variable(std::string_view pattern) {
    if (!pattern.starts_with('$') || !pattern.ends_with("/**")) return std::nullopt;
    return std::string(pattern.substr(1, pattern.size() - 4));
}

}  // namespace quorin
