#include "facilities/openFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorin {
namespace {

constexpr int special_file_safe = O_NONBLOCK | O_NOCTTY;

std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Error no_such_file(std::int64_t id) { return fail("no open file numbered " + std::to_string(id) + " in this window"); }

}  // namespace

Error io_error(const char* what, const std::string& path, std::string_view reason) {
    return fail(std::string("cannot ") + what + " " + path + ": " + std::string(reason));
}

Error io_error(const char* what, const std::string& path, int err) { return io_error(what, path, std::strerror(err)); }

Result<OwnedFd> open_regular(const ScopedPath& path, const char* what, const std::string& requested, int flags,
                             mode_t mode) {
    auto fd = open_scoped(path, flags | special_file_safe, mode);
    if (!fd) return io_error(what, requested, fd.error());
    struct stat st {};
    if (fstat(fd.value().get(), &st) != 0) return io_error(what, requested, errno);
    if (!S_ISREG(st.st_mode)) return io_error(what, requested, "not a regular file");
    return std::move(fd.value());
}

Result<std::shared_ptr<OpenFile>> open_piecewise(const ScopedPath& path, const std::string& requested, bool writing) {
    const char* what = writing ? "write" : "read";
    auto opened = open_regular(path, what, requested, writing ? O_WRONLY | O_CREAT : O_RDONLY, 0666);
    if (!opened) return fail(opened.error());
    int fd = opened.value().get();
    // Without O_NONBLOCK from here on: reads of a regular file never wait
    // for a peer, and the flag only confuses a network file system.
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (writing && ::ftruncate(fd, 0) != 0) return io_error(what, requested, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) return io_error(what, requested, errno);
    auto size = static_cast<std::uint64_t>(st.st_size);
    // Refused before a byte is read: the page would only run out of memory.
    if (size > max_piecewise_file_bytes) {
        return io_error(what, requested, "the file is too large (more than " + mib(max_piecewise_file_bytes) + ")");
    }
    return std::make_shared<OpenFile>(std::move(opened.value()), writing, requested, writing ? 0 : size,
                                      st.st_mtim);
}

Result<std::string> OpenFile::read(std::int64_t offset, std::int64_t length) {
    std::lock_guard lock(mutex_);
    if (writing_) return io_error("read", requested_, "it was opened for writing");
    if (fd_.get() < 0) return io_error("read", requested_, "the file is closed");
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
    if (from >= size_) return std::string();
    std::string bytes(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), size_ - from), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("read", requested_, errno);
        if (n == 0) return io_error("read", requested_, "the file changed while it was read");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

Result<std::uint64_t> OpenFile::write(std::int64_t offset, std::string_view bytes) {
    std::lock_guard lock(mutex_);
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
    end_ = std::max(end_, from + bytes.size());
    return end_;
}

Result<void> OpenFile::close() {
    std::lock_guard lock(mutex_);
    if (fd_.get() < 0) return {};
    if (::close(fd_.release()) != 0) return io_error(writing_ ? "write" : "read", requested_, errno);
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
    if (open >= max_open_files_per_window) files_.erase(oldest);
    std::int64_t id = next_id_++;
    files_.emplace(id, Entry{std::string(window), std::move(file), ++clock_});
    return id;
}

Result<std::shared_ptr<OpenFile>> OpenFiles::find(std::string_view window, std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(id);
    if (it == files_.end() || it->second.window != window) return no_such_file(id);
    it->second.last_used = ++clock_;
    return it->second.file;
}

Result<std::shared_ptr<OpenFile>> OpenFiles::take(std::string_view window, std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(id);
    if (it == files_.end() || it->second.window != window) return no_such_file(id);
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
    for (const auto& [id, entry] : files_) n += entry.window == window;
    return n;
}

}  // namespace quorin
