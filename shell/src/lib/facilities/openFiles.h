#pragma once
// Files a page reads or writes in pieces (a backup of a large account is
// hundreds of megabytes: one message in either direction would hold the
// whole of it several times over and stall both sides). A page opens a file
// within the file scope and gets a number for it; the number is good only
// in the window that opened it, and the file is closed when that window
// goes. The work on the file itself runs off the main thread.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/fileScope.h"

namespace quorin {

/** Files read or written in pieces may not be larger than this. */
inline constexpr std::uint64_t max_piecewise_file_bytes = 512ull * 1024 * 1024;
/** One piece read or written takes at most this many bytes. */
inline constexpr std::uint64_t max_piece_bytes = 8ull * 1024 * 1024;
/** Files open at once per window; opening one more closes the one used longest ago. */
inline constexpr std::size_t max_open_files_per_window = 4;

/**
 * Where a file opened for writing goes: its text is written to a new file
 * beside it, which takes the file's place only when it is closed, so that
 * an export that fails or is abandoned half-way leaves the previous backup
 * as it was.
 */
struct ReplaceTarget {
    OwnedFd folder;      // holds both files
    std::string name;    // of the file to replace
    std::string temp;    // of the new file beside it
};

/** An open file; its operations may run on any thread, one at a time. */
class OpenFile {
public:
    OpenFile(OwnedFd fd, std::string requested, std::uint64_t size, timespec modified)
        : fd_(std::move(fd)), writing_(false), requested_(std::move(requested)), size_(size), modified_(modified) {}
    OpenFile(OwnedFd fd, std::string requested, ReplaceTarget target)
        : fd_(std::move(fd)), writing_(true), requested_(std::move(requested)), size_(0), modified_{},
          target_(std::move(target)) {}
    /** A new file that never took the old one's place is removed. */
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool writing() const { return writing_; }
    /** The size when it was opened (0 for a file opened for writing). */
    std::uint64_t size() const { return size_; }

    /** Up to `length` bytes from `offset`; fewer only at the end of the file. */
    Result<std::string> read(std::int64_t offset, std::int64_t length);
    /** Writes `bytes` at `offset` (at most the end written so far); gives the new end. */
    Result<std::uint64_t> write(std::int64_t offset, std::string_view bytes);
    /**
     * Closes the file now. A written file replaces the old one here (or
     * says why it could not), unless `discard` is given or a write failed:
     * then the new file is removed and the old one stays.
     */
    Result<void> close(bool discard = false);

private:
    Result<std::uint64_t> write_locked(std::int64_t offset, std::string_view bytes);

    std::mutex mutex_;
    OwnedFd fd_;
    const bool writing_;
    const std::string requested_;
    const std::uint64_t size_;
    const timespec modified_;
    std::uint64_t end_ = 0;  // of the bytes written
    bool failed_ = false;    // a write failed: what was written is not the whole text
    ReplaceTarget target_;
};

/** "cannot read PATH: REASON", the form of every file command's error. */
Error io_error(const char* what, const std::string& path, std::string_view reason);
Error io_error(const char* what, const std::string& path, int err);

/**
 * Opens `path` with `flags`, refusing anything but a regular file. Special
 * files are opened without blocking (a FIFO would otherwise wait for a
 * writer or reader for ever) and then refused.
 */
Result<OwnedFd> open_regular(const ScopedPath& path, const char* what, const std::string& requested, int flags,
                             mode_t mode = 0);

/**
 * Opens `path` for reading (a regular file of at most
 * max_piecewise_file_bytes) or for writing (a new file beside it, when it is
 * a regular file or does not exist yet). Blocks on the disk: not for the
 * main thread.
 */
Result<std::shared_ptr<OpenFile>> open_piecewise(const ScopedPath& path, const std::string& requested, bool writing);

/** The open files of every window, by number. */
class OpenFiles {
public:
    /** Keeps `file` for `window` and gives its number. */
    std::int64_t add(std::string_view window, std::shared_ptr<OpenFile> file);
    /** The file numbered `id` when `window` opened it. */
    Result<std::shared_ptr<OpenFile>> find(std::string_view window, std::int64_t id);
    /** Forgets the file numbered `id` of `window` and gives it, to be closed. */
    Result<std::shared_ptr<OpenFile>> take(std::string_view window, std::int64_t id);
    /** Forgets every file of `window`; each closes once no piece of work uses it. */
    void forget_window(std::string_view window);
    std::size_t open_in(std::string_view window) const;

private:
    struct Entry {
        std::string window;
        std::shared_ptr<OpenFile> file;
        std::uint64_t last_used;
    };
    mutable std::mutex mutex_;
    std::map<std::int64_t, Entry> files_;
    std::int64_t next_id_ = 1;
    std::uint64_t clock_ = 0;
};

}  // namespace quorin
