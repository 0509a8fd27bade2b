/*
 * Writes the new contents to a hidden temporary file in the target's folder, then renames that
 * file over the target. The data is synced before the rename, so the name never points at contents
 * that are not yet on disk. Every failure after the temporary file exists ends in its removal.
 */
#include "updater/atomicReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quorin {
namespace {

Error system_error(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

// "/opt/app" gives "/opt", "/app" gives "/" and a bare "app" gives ".".
std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> contents) {
    // A write may take fewer bytes than asked, so the rest goes round again.
    while (!contents.empty()) {
        ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return system_error("cannot write the new file");
        contents = contents.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> write_beside(int fd, const struct stat& old, std::span<const std::uint8_t> contents) {
    if (auto written = write_all(fd, contents); !written) return written;
    // mkostemp creates the file with mode 0600; without this an executable would lose its execute
    // bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0) return system_error("cannot set the new file's mode");
    if (::fsync(fd) != 0) return system_error("cannot flush the new file");
    return {};
}

}  // namespace

Result<void> replace_file_atomically(const std::string& path, std::span<const std::uint8_t> contents) {
    struct stat old{};
    if (::stat(path.c_str(), &old) != 0) return system_error("cannot read " + path);
    if (!S_ISREG(old.st_mode)) return fail(path + " is not a regular file");

    // Beside the old file: a rename is only atomic within one file system.
    std::string folder = folder_of(path);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    std::string temp = folder + "/." + name + ".update-XXXXXX";
    // mkostemp fills in the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> temp_path(temp.begin(), temp.end());
    temp_path.push_back('\0');
    int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
    if (fd < 0) return system_error("cannot create a file in " + folder);

    Result<void> done = write_beside(fd, old, contents);
    // Closing can report a late write error; an earlier error is kept over it.
    if (::close(fd) != 0 && done) done = system_error("cannot write the new file");
    if (done && ::rename(temp_path.data(), path.c_str()) != 0) done = system_error("cannot replace " + path);
    if (!done) {
        ::unlink(temp_path.data());
        return done;
    }
    // The rename itself lives in the folder: flush it too, best effort.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace quorin
