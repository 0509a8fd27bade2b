/*
 * Opens files for transfer in pieces, moves bytes at explicit offsets and keeps the numbers under
 * which windows know their files. A file being read must stay as it was when opened, or its reads
 * fail. A file being written is a new one beside the target: close flushes it and renames it into
 * place, and the destructor deletes it if that never happened. The table's lock guards the numbers
 * and each file's own lock guards its disk work, so a slow read does not hold up the lookup of
 * another file.
 */
#include "facilities/openFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sodium.h>

namespace quorin {
namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end; O_NOCTTY keeps a terminal
// from becoming the process's controlling one.
constexpr int special_file_safe = O_NONBLOCK | O_NOCTTY;

// Rounds down, which loses nothing for the limits, as they are whole MiB: 8388608 gives "8 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// The nanoseconds count too, so that two changes within one second can be told apart.
bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A number that was never given, one already closed and one of another window all get the same
// message.
Error no_such_file(std::int64_t id) { return fail("no open file numbered " + std::to_string(id) + " in this window"); }

}  // namespace

Error io_error(const char* what, const std::string& path, std::string_view reason) {
    return fail(std::string("cannot ") + what + " " + path + ": " + std::string(reason));
}

// `err` is a copy of errno made at the call, so later library calls cannot change which error is
// named.
Error io_error(const char* what, const std::string& path, int err) { return io_error(what, path, std::strerror(err)); }

Result<OwnedFd> open_regular(const ScopedPath& path, const char* what, const std::string& requested, int flags,
                             mode_t mode) {
    auto fd = open_scoped(path, flags | special_file_safe, mode);
    if (!fd) return io_error(what, requested, fd.error());
    // The type is asked of the open descriptor, not of the path, so the file that was checked is
    // the file that gets used.
    struct stat st {};
    if (fstat(fd.value().get(), &st) != 0) return io_error(what, requested, errno);
    if (!S_ISREG(st.st_mode)) return io_error(what, requested, "not a regular file");
    return std::move(fd.value());
}

namespace {

Result<std::shared_ptr<OpenFile>> open_for_reading(const ScopedPath& path, const std::string& requested) {
    auto opened = open_regular(path, "read", requested, O_RDONLY);
    if (!opened) return fail(opened.error());
    int fd = opened.value().get();
    // Without O_NONBLOCK from here on: reads of a regular file never wait
    // for a peer, and the flag only confuses a network file system.
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    // The size and time taken here are what OpenFile::read compares the file with before each
    // piece.
    if (fstat(fd, &st) != 0) return io_error("read", requested, errno);
    auto size = static_cast<std::uint64_t>(st.st_size);
    // Refused before a byte is read: the page would only run out of memory.
    if (size > max_piecewise_file_bytes) {
        return io_error("read", requested, "the file is too large (more than " + mib(max_piecewise_file_bytes) + ")");
    }
    return std::make_shared<OpenFile>(std::move(opened.value()), requested, size, st.st_mtim);
}

Result<std::shared_ptr<OpenFile>> open_for_writing(const ScopedPath& path, const std::string& requested) {
    // The folder is opened the way the file would be, so the new file lands
    // exactly where the checked path leads.
    Result<OwnedFd> folder = fail("");
    // For "a/b.txt" below the scope's folder the parent is "a" and is opened through the scope;
    // for "b.txt" it is empty and the folder itself is opened.
    std::filesystem::path parent = path.below.parent_path();
    if (parent.empty()) {
        // O_PATH is enough to serve as the base of the *at calls below, but such a descriptor
        // cannot be flushed, which is why close opens the folder again.
        int fd = ::open(path.folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        folder = fd >= 0 ? Result<OwnedFd>(OwnedFd(fd)) : Result<OwnedFd>(fail(std::strerror(errno)));
    } else {
        folder = open_scoped(ScopedPath{path.folder, parent}, O_PATH | O_DIRECTORY);
    }
    if (!folder) return io_error("write", requested, folder.error());
    int dir = folder.value().get();
    std::string name = path.below.filename().string();

    struct stat old {};
    // A symbolic link is looked at as itself and not followed, so it counts as not regular and is
    // refused below.
    bool replacing = ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // Only a missing file is fine here, as it will be created; other errors end the attempt.
    if (!replacing && errno != ENOENT) return io_error("write", requested, errno);
    if (replacing && !S_ISREG(old.st_mode)) return io_error("write", requested, "not a regular file");

    std::string temp;
    int fd = -1;
    // Six random bytes make 12 hex digits, so "a.json" gets a name like
    // ".a.json.0123456789ab.part". O_EXCL fails if that name exists, and only then is another one
    // drawn, up to 100 times.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        unsigned char random[6];
        randombytes_buf(random, sizeof random);
        char suffix[sizeof random * 2 + 1];
        sodium_bin2hex(suffix, sizeof suffix, random, sizeof random);
        temp = "." + name + "." + suffix + ".part";
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return io_error("write", requested, errno);
    }
    if (fd < 0) return io_error("write", requested, "no name is free for the new file");
    OwnedFd file(fd);
    // The new file keeps the old one's permissions: a backup the user kept private stays so.
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
        // Saved before unlinkat can overwrite errno. The new file is deleted by hand because there
        // is no OpenFile yet whose destructor would do it.
        int err = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        return io_error("write", requested, err);
    }
    return std::make_shared<OpenFile>(std::move(file), requested,
                                      ReplaceTarget{std::move(folder.value()), std::move(name), std::move(temp)});
}

}  // namespace

Result<std::shared_ptr<OpenFile>> open_piecewise(const ScopedPath& path, const std::string& requested, bool writing) {
    return writing ? open_for_writing(path, requested) : open_for_reading(path, requested);
}

// `temp` is empty for a file opened for reading and after a successful rename; otherwise the new
// file is still there and goes now. The folder's descriptor is still open, since members are
// destroyed after this body.
OpenFile::~OpenFile() {
    if (!target_.temp.empty()) ::unlinkat(target_.folder.get(), target_.temp.c_str(), 0);
}

Result<std::string> OpenFile::read(std::int64_t offset, std::int64_t length) {
    std::lock_guard lock(mutex_);
    if (writing_) return io_error("read", requested_, "it was opened for writing");
    if (fd_.get() < 0) return io_error("read", requested_, "the file is closed");
    // The signs are tested before the cast, which would turn -1 into a huge number. A length of 0
    // is allowed and gives no bytes.
    if (offset < 0 || length < 0 || static_cast<std::uint64_t>(length) > max_piece_bytes) {
        return io_error("read", requested_, "a piece is read from an offset, at most " + mib(max_piece_bytes) + " at once");
    }
    // Pieces of a file that changes under the reader would not make one
    // file's text: a restore from them could create half a note.
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return io_error("read", requested_, errno);
    if (static_cast<std::uint64_t>(st.st_size) != size_ || !same_time(st.st_mtim, modified_)) {
        return io_error("read", requested_, "the file changed while it was read");
    }
    auto from = static_cast<std::uint64_t>(offset);
    // Not an error: a page can read on until it gets an empty piece.
    if (from >= size_) return std::string();
    // Cut at the end of the file: with size 10, offset 8 and length 5 this is 2 bytes.
    std::string bytes(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), size_ - from), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("read", requested_, errno);
        // The end came before the size promised it, so the file shrank after the check above.
        if (n == 0) return io_error("read", requested_, "the file changed while it was read");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

Result<std::uint64_t> OpenFile::write(std::int64_t offset, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    auto written = write_locked(offset, bytes);
    // Refused pieces count as well as disk errors, and the mark is never cleared: even if later
    // pieces succeed, close will not replace the old file.
    if (!written) failed_ = true;
    return written;
}

// The caller holds mutex_, which must not be locked again here.
Result<std::uint64_t> OpenFile::write_locked(std::int64_t offset, std::string_view bytes) {
    if (!writing_) return io_error("write", requested_, "it was opened for reading");
    if (fd_.get() < 0) return io_error("write", requested_, "the file is closed");
    if (bytes.size() > max_piece_bytes) {
        return io_error("write", requested_, "a piece holds at most " + mib(max_piece_bytes));
    }
    // No holes: a piece goes at the end written so far, or over what was written.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > end_) {
        return io_error("write", requested_, "a piece must start at or before the end written so far");
    }
    auto from = static_cast<std::uint64_t>(offset);
    // The sum cannot overflow, as `from` is at most the end written so far and the piece is at
    // most 8 MiB.
    if (from + bytes.size() > max_piecewise_file_bytes) {
        return io_error("write", requested_, "the file would be too large (more than " + mib(max_piecewise_file_bytes) + ")");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("write", requested_, errno);
        done += static_cast<std::size_t>(n);
    }
    // Overwriting does not move the end back: at 100, ten bytes at 40 leave it at 100, while
    // twenty at 90 make it 110.
    end_ = std::max(end_, from + bytes.size());
    return end_;
}

Result<void> OpenFile::close(bool discard) {
    // Waits for a piece still being read or written, so the descriptor does not go away under it.
    std::lock_guard lock(mutex_);
    if (fd_.get() < 0) return {};
    // Tested before failed_, so discarding a file whose write failed is no error.
    if (!writing_ || discard) {
        (void)::close(fd_.release());
        return {};  // a new file left behind is removed with this object
    }
    if (failed_) {
        (void)::close(fd_.release());
        return io_error("write", requested_, "a piece could not be written; the file was left as it was");
    }
    // On the disk before it takes the old file's place, or a crash could
    // leave an empty file where the backup was.
    int err = ::fsync(fd_.get()) != 0 ? errno : 0;
    // Runs even after a failed flush, so the descriptor is given back; the first error is the one
    // reported.
    if (::close(fd_.release()) != 0 && !err) err = errno;
    // Only reached without an error so far. Both names are in one folder, so the rename swaps the
    // files in one step, and a reader finds either the old text or the whole new one.
    if (!err && ::renameat(target_.folder.get(), target_.temp.c_str(), target_.folder.get(), target_.name.c_str()) != 0) {
        err = errno;
    }
    if (err) return io_error("write", requested_, err);  // the destructor removes the new file
    // Tells the destructor that there is no new file left to delete.
    target_.temp.clear();
    // The rename itself lives in the folder: flush it too, best effort.
    if (int dir = ::openat(target_.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::int64_t OpenFiles::add(std::string_view window, std::shared_ptr<OpenFile> file) {
    std::lock_guard lock(mutex_);
    // A page that reloaded in the middle of a transfer never closes its
    // files: the oldest goes, so the window is never locked out.
    std::size_t open = 0;
    auto oldest = files_.end();
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->second.window != window) continue;
        ++open;
        if (oldest == files_.end() || it->second.last_used < oldest->second.last_used) oldest = it;
    }
    // Only this window's files were counted, and at the limit `oldest` points to one of them: of
    // last uses 3, 7, 5 and 9, the file with 3 goes. Work still holding it can finish.
    if (open >= max_open_files_per_window) files_.erase(oldest);
    // Numbers only grow and are not used again, so an old number cannot reach a newer file.
    std::int64_t id = next_id_++;
    files_.emplace(id, Entry{std::string(window), std::move(file), ++clock_});
    return id;
}

Result<std::shared_ptr<OpenFile>> OpenFiles::find(std::string_view window, std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(id);
    if (it == files_.end() || it->second.window != window) return no_such_file(id);
    // Each lookup counts as a use, so a transfer in progress is not the first to be closed when a
    // new file needs room. The clock is a counter, so no two uses tie.
    it->second.last_used = ++clock_;
    return it->second.file;
}

Result<std::shared_ptr<OpenFile>> OpenFiles::take(std::string_view window, std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(id);
    if (it == files_.end() || it->second.window != window) return no_such_file(id);
    // Moved out before the entry is erased, so the caller now keeps the file alive and decides how
    // it is closed.
    auto file = std::move(it->second.file);
    files_.erase(it);
    return file;
}

void OpenFiles::forget_window(std::string_view window) {
    std::lock_guard lock(mutex_);
    std::erase_if(files_, [window](const auto& entry) { return entry.second.window == window; });
}

std::size_t OpenFiles::open_in(std::string_view window) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // The comparison adds 1 for a file of this window and 0 for another's.
    for (const auto& [id, entry] : files_) n += entry.window == window;
    return n;
}

}  // namespace quorin
