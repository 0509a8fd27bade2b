/*
 * Stores one JSON draft on disk and hands it back through three commands that share a single
 * DraftFile in the shell's state. keep and forget both end in put, with text or with none, and
 * kept ends in read. DraftFile's state changes on the main thread; background tasks do only the
 * file work and post their results back, where the waiting callbacks run. init has to come first:
 * with no DraftFile, keep fails, while kept and forget answer null.
 */
#include "facilities/quickNoteDraft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "config/userFolders.h"
#include "platform/mainLoop.h"
#include "shell/shell.h"

namespace quorin {
namespace {

// Reads errno itself, so call it before anything else can change errno, or put the saved value
// back first as write_file does.
Error file_error(const std::string& what, const std::string& path) {
    return fail("cannot " + what + " " + path + ": " + std::strerror(errno));
}

// A new file beside the old one that takes its place whole: a kill in the
// middle of a write leaves the previous draft, never half of one.
Result<void> write_file(const std::string& path, const std::string& contents) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
    std::string temp = path + ".new";
    // O_TRUNC empties a temporary file left by an interrupted write, and 0600 gives a new one to
    // its owner alone.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return file_error("write", temp);
    std::size_t done = 0;
    bool written = true;
    while (written && done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as failure too, or the loop could spin without progress.
        if (n <= 0) written = false;
        else done += static_cast<std::size_t>(n);
    }
    // On disk before it replaces the old one: the draft is meant to outlive
    // the machine going down too.
    written = written && ::fdatasync(fd) == 0;
    // Saved here because close and unlink below may overwrite errno; a close error replaces it
    // only when everything before succeeded, so the first failure is the one reported.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temp.c_str(), path.c_str()) == 0) return {};
    if (written) error = errno;
    ::unlink(temp.c_str());
    errno = error;
    // `written` still true here means only the rename failed, so the message names the final path
    // instead of the temporary one.
    return file_error(written ? "replace" : "write", written ? path : temp);
}

// A file that is already gone counts as removed, so forgetting twice succeeds.
Result<void> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return file_error("remove", path);
    return {};
}

Result<std::optional<std::string>> read_file(const std::string& path) {
    // With O_NOFOLLOW a symbolic link at this path makes open fail, which is reported as an error
    // and not as a missing draft.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return file_error("read", path);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Built before close, which may change errno.
            Error error = file_error("read", path);
            ::close(fd);
            return error;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_quick_note_draft_bytes) break;  // not ours: read as no draft
    }
    ::close(fd);
    return std::optional<std::string>(std::move(text));
}

// The draft as the page gets it: a JSON object, else nothing (a file that
// another program or a broken disk left is no draft).
std::string draft_answer(const std::optional<std::string>& contents) {
    if (!contents || contents->size() > max_quick_note_draft_bytes) return null_answer;
    // With exceptions turned off, broken JSON gives a discarded value instead of a throw.
    nlohmann::json parsed = nlohmann::json::parse(*contents, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return null_answer;
    return parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

DraftFile* draft_file(Shell& shell) { return shell.state().try_get<DraftFile>(); }

void keep(Shell& shell, const CommandCall& call, CommandReply reply) {
    auto draft = call.args.find("draft");
    if (draft == call.args.end() || !draft->is_object()) {
        return reply(fail("invalid args `draft` for command `" + std::string(call.name) + "`: expected an object"));
    }
    // The replace handler writes a substitute character for invalid UTF-8, where dump would
    // otherwise throw.
    std::string text = draft->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Checked before put, so a refused draft leaves the earlier one in place. Exactly 8388608
    // bytes still pass; one more is refused.
    if (text.size() > max_quick_note_draft_bytes) {
        return reply(fail("the quick note is too long to keep (at most " +
                          std::to_string(max_quick_note_draft_bytes / (1024 * 1024)) + " MiB)"));
    }
    DraftFile* file = draft_file(shell);
    if (!file) return reply(fail("there is no folder to keep the quick note in"));
    file->put(std::move(text), [reply](Result<void> done) { reply(done ? CommandResult(null_answer) : CommandResult(fail(done.error()))); });
}

void kept(Shell& shell, const CommandCall&, CommandReply reply) {
    DraftFile* file = draft_file(shell);
    if (!file) return reply(null_answer);
    file->read([reply](Result<std::optional<std::string>> contents) {
        if (!contents) return reply(fail(contents.error()));
        reply(draft_answer(contents.value()));
    });
}

void forget(Shell& shell, const CommandCall&, CommandReply reply) {
    DraftFile* file = draft_file(shell);
    if (!file) return reply(null_answer);
    file->put(std::nullopt, [reply](Result<void> done) { reply(done ? CommandResult(null_answer) : CommandResult(fail(done.error()))); });
}

}  // namespace

// Updates current_ at once, so a read sees the new state before it reaches the disk. During a
// write it only marks the change and queues the callback.
void DraftFile::put(std::optional<std::string> contents, Done done) {
    current_ = std::move(contents);
    known_ = true;
    dirty_ = true;
    waiting_.push_back(std::move(done));
    if (!writing_) write_next();
}

// Writes the newest state and answers all callbacks queued so far. If B and C arrive while A is
// being written, current_ ends as C; A's completion then starts one write of C that answers both,
// and B is never written.
void DraftFile::write_next() {
    writing_ = true;
    dirty_ = false;
    auto answered = std::make_shared<std::vector<Done>>(std::move(waiting_));
    waiting_.clear();
    // `self` keeps the object alive until the task ends, and `contents` is a copy, so the
    // background thread never touches current_ while put changes it.
    loop_.run_in_background([self = shared_from_this(), contents = current_, answered] {
        auto result = std::make_shared<Result<void>>(contents ? write_file(self->path_, *contents)
                                                              : remove_file(self->path_));
        self->loop_.post_to_main([self, answered, result] {
            self->writing_ = false;
            for (Done& done : *answered) done(*result);
            if (self->dirty_) self->write_next();
        });
    });
}

// Answers inside the call when the state is known; otherwise the callback waits, and one load
// serves every reader that queues up meanwhile.
void DraftFile::read(ReadDone done) {
    if (known_) return done(current_);
    readers_.push_back(std::move(done));
    if (loading_) return;
    loading_ = true;
    loop_.run_in_background([self = shared_from_this()] {
        auto contents = std::make_shared<Result<std::optional<std::string>>>(read_file(self->path_));
        self->loop_.post_to_main([self, contents] {
            self->loading_ = false;
            // A draft handed over meanwhile is newer than what was read.
            if (!self->known_ && *contents) {
                self->current_ = contents->value();
                self->known_ = true;
            }
            // Taken out before the calls, since a reader may call read again and add to readers_
            // during the loop.
            auto readers = std::move(self->readers_);
            self->readers_.clear();
            for (ReadDone& reader : readers) {
                if (self->known_) {
                    reader(self->current_);
                } else {
                    // known_ stays false after a failed load, so the next read tries the disk
                    // again.
                    reader(fail(contents->error()));
                }
            }
        });
    });
}

Result<StartFlow> QuickNoteDraftFacility::init(Shell& shell) {
    std::string folder = user_data_folder(shell.context().identity.identifier);
    // Without a home there is nowhere to keep it: the commands then keep nothing.
    if (!folder.empty()) {
        // Must be owned by a shared_ptr, because put and read rely on shared_from_this.
        shell.state().manage(std::make_shared<DraftFile>(loop_, folder + "/" + quick_note_draft_file));
    }
    return StartFlow::Continue;
}

std::vector<Command> QuickNoteDraftFacility::commands() {
    // The quick-note page keeps its text as it is typed, reads it back when
    // it loads, and forgets it once saved or discarded.
    return {
        {"quick_note.keep", Callers::GrantedWindows, AnswerLater(keep)},
        {"quick_note.kept", Callers::GrantedWindows, AnswerLater(kept)},
        {"quick_note.forget", Callers::GrantedWindows, AnswerLater(forget)},
    };
}

void forget_quick_note_draft(Shell& shell) {
    // The callback ignores the result but can't be left empty: write_next calls each one, and an
    // empty std::function throws.
    if (DraftFile* file = draft_file(shell)) file->put(std::nullopt, [](Result<void>) {});
}

}  // namespace quorin
