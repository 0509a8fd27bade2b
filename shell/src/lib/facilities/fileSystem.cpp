/*
 * Gives the pages their file commands: whole text files in one message, or larger files in pieces
 * under a number. A handler first checks the call's arguments and the path or number, then hands
 * the disk work to a background job, whose answer is posted back to the main thread. init puts the
 * user folders into the file scope that fs.open and the text commands check their paths against.
 * For piecewise work fs.open comes first, since its rid is what fs.read, fs.write and
 * resources.close look up. The table of open files is shared by the facility, the handlers and the
 * running opens, so it lives as long as one of them needs it.
 */
#include "facilities/fileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include <sodium.h>

#include "core/utf8.h"
#include "facilities/openFiles.h"
#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {
namespace {

// The size is checked twice: fstat refuses a large file before anything is read, and the loop
// checks again because the file may grow meanwhile or report a size smaller than what it yields.
Result<std::string> read_text(const ScopedPath& path, const std::string& requested) {
    auto opened = open_regular(path, "read", requested, O_RDONLY);
    if (!opened) return fail(opened.error());
    int fd = opened.value().get();
    struct stat st {};
    if (fstat(fd, &st) != 0) return io_error("read", requested, errno);
    // A file of exactly 32 MiB still passes; one byte more is refused.
    if (static_cast<std::size_t>(st.st_size) > max_text_file_bytes) {
        return io_error("read", requested,
                        "the file is larger than " + std::to_string(max_text_file_bytes / (1024 * 1024)) + " MiB");
    }
    // The text can pass the limit by at most one buffer (64 KiB) before the loop gives up.
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("read", requested, errno);
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_text_file_bytes) return io_error("read", requested, "the file is too large");
    }
    // Checked on the whole text, not on each buffer, because a character of several bytes may
    // straddle two reads. text_file relies on it: the JSON library throws when it dumps a string
    // that is not UTF-8.
    if (!is_valid_utf8(text)) return io_error("read", requested, "it is not a UTF-8 text file");
    return text;
}

// Writes into the file itself, so an existing one keeps its permissions; 0666, less the umask,
// counts only when the file is created. fs.open for writing works differently and fills a new file
// beside the old one.
Result<void> write_text(const ScopedPath& path, const std::string& requested, const std::string& contents) {
    // Truncated only once it is known to be a regular file.
    auto opened = open_regular(path, "write", requested, O_WRONLY | O_CREAT, 0666);
    if (!opened) return fail(opened.error());
    int fd = opened.value().get();
    // Without this a shorter text would keep the old tail: 10 bytes written over 50 would leave 40
    // old ones behind them.
    if (::ftruncate(fd, 0) != 0) return io_error("write", requested, errno);
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("write", requested, errno);
        // write may take only part of the bytes, so the next round goes on from where this one
        // stopped.
        done += static_cast<std::size_t>(n);
    }
    // Closed by hand because some file systems report a failed write only here; release() gives
    // the descriptor up first, so that it is not closed a second time.
    if (::close(opened.value().release()) != 0) return io_error("write", requested, errno);
    return {};
}

std::string base64_of(const std::string& bytes) {
    // The length counts a terminating NUL: 3 bytes need 4 characters and the NUL, so 5, and the
    // last is dropped below. Empty input needs 1 and ends as "".
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating NUL
    return text;
}

// The bytes a base64 text stands for; nothing when it is not base64.
std::optional<std::string> bytes_of_base64(const std::string& text) {
    // Four characters stand for three bytes, and the extra 3 cover a remainder: 8 characters get
    // room for 9 bytes and need at most 6.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium stops at the first character it cannot use and still reports
    // success, so the end is compared too: "QUJD!" decodes to "ABC" but stops before the "!", and
    // is refused. No characters are ignored, so line breaks are refused as well.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// Runs `work` off the main thread and answers with its result there.
void answer_in_background(MainLoop& loop, CommandReply reply, std::function<CommandResult()> work) {
    // The job keeps `loop` by reference, so the loop must outlive it. The result travels in a
    // shared pointer, which lets the posted function be copied while the result itself is moved
    // out once.
    loop.run_in_background([&loop, reply = std::move(reply), work = std::move(work)] {
        auto answer = std::make_shared<CommandResult>(work());
        loop.post_to_main([reply, answer] { reply(std::move(*answer)); });
    });
}

using Files = std::shared_ptr<OpenFiles>;

// Arguments and scope are checked before the job starts, so a refused path is never opened. The
// job gets its own copy of the window label, because it may run after this call has returned.
void open_file(const Files& files, MainLoop& loop, Shell& shell, const CommandCall& call, CommandReply reply) {
    auto path = string_arg(call, "path");
    if (!path) return reply(fail(path.error()));
    auto writing = optional_bool_arg(call, "write");
    if (!writing) return reply(fail(writing.error()));
    auto scoped = shell.file_scope().check(path.value());
    if (!scoped) return reply(fail(scoped.error()));
    answer_in_background(loop, std::move(reply),
                         [files, window = std::string(call.window_label), scoped = std::move(scoped.value()),
                          requested = std::move(path.value()), writing = writing.value().value_or(false)]()
                             -> CommandResult {
                             auto file = open_piecewise(scoped, requested, writing);
                             if (!file) return fail(file.error());
                             // Read before the file is moved into the table; a file opened for
                             // writing gives 0.
                             std::uint64_t size = file.value()->size();
                             std::int64_t rid = files->add(window, std::move(file.value()));
                             return nlohmann::json{{"rid", rid}, {"size", size}}.dump();
                         });
}

void close_file(const Files& files, MainLoop& loop, Shell&, const CommandCall& call, CommandReply reply) {
    auto rid = int_arg(call, "rid");
    if (!rid) return reply(fail(rid.error()));
    auto discard = optional_bool_arg(call, "discard");
    if (!discard) return reply(fail(discard.error()));
    // Taken out of the table before the job starts, so the number is invalid at once: a later
    // read, write or second close with it gets an error. Work already under way holds the file
    // itself, and close waits for its turn.
    auto file = files->take(call.window_label, rid.value());
    if (!file) return reply(fail(file.error()));
    // Closing a written file may wait for the disk.
    answer_in_background(loop, std::move(reply),
                         [file = std::move(file.value()), discard = discard.value().value_or(false)]() -> CommandResult {
                             auto closed = file->close(discard);
                             return closed ? CommandResult(null_answer) : CommandResult(fail(closed.error()));
                         });
}

void read_piece(const Files& files, MainLoop& loop, Shell&, const CommandCall& call, CommandReply reply) {
    auto rid = int_arg(call, "rid");
    if (!rid) return reply(fail(rid.error()));
    auto offset = int_arg(call, "offset");
    if (!offset) return reply(fail(offset.error()));
    // The job holds this shared pointer, so the file stays open until the piece is read even if
    // the table drops it meanwhile. The range of offset and length is left to OpenFile::read.
    auto file = files->find(call.window_label, rid.value());
    if (!file) return reply(fail(file.error()));
    auto length = int_arg(call, "length");
    if (!length) return reply(fail(length.error()));
    answer_in_background(loop, std::move(reply),
                         [file = std::move(file.value()), offset = offset.value(), length = length.value()]()
                             -> CommandResult {
                             auto bytes = file->read(offset, length);
                             if (!bytes) return fail(bytes.error());
                             // A piece may begin or end inside a UTF-8 character and so cannot
                             // travel as JSON text; base64 is plain ASCII.
                             return nlohmann::json(base64_of(bytes.value())).dump();
                         });
}

void write_piece(const Files& files, MainLoop& loop, Shell&, const CommandCall& call, CommandReply reply) {
    auto rid = int_arg(call, "rid");
    if (!rid) return reply(fail(rid.error()));
    auto offset = int_arg(call, "offset");
    if (!offset) return reply(fail(offset.error()));
    auto file = files->find(call.window_label, rid.value());
    if (!file) return reply(fail(file.error()));
    auto data = string_arg(call, "data");
    if (!data) return reply(fail(data.error()));
    // Text is stored as its UTF-8; bytes that are not text (a download) come as base64.
    auto encoding = optional_string_arg(call, "encoding");
    if (!encoding) return reply(fail(encoding.error()));
    // A missing encoding compares unequal to "base64" and so means UTF-8; a given value other than
    // the two names is refused below.
    bool base64 = encoding.value() == "base64";
    if (encoding.value() && !base64 && *encoding.value() != "utf-8") {
        return reply(bad_argument(call, "encoding", "\"utf-8\" or \"base64\""));
    }
    answer_in_background(loop, std::move(reply),
                         [file = std::move(file.value()), offset = offset.value(), base64,
                          data = std::move(data.value())]() -> CommandResult {
                             std::optional<std::string> bytes = base64 ? bytes_of_base64(data) : std::nullopt;
                             // Refused before OpenFile::write is called, so the file is not marked
                             // as failed and the page can send the piece again.
                             if (base64 && !bytes) return fail("the data to write is not base64");
                             auto end = file->write(offset, base64 ? *bytes : data);
                             if (!end) return fail(end.error());
                             // A bare decimal number is already valid JSON.
                             return std::to_string(end.value());
                         });
}

// A whole text file read, or written when the call carries `contents`.
void text_file(MainLoop& loop, Shell& shell, const CommandCall& call, CommandReply reply, bool writing) {
    auto path = string_arg(call, "path");
    if (!path) return reply(fail(path.error()));
    // Whether this holds a value tells the job to write or to read. An empty string is still a
    // value, so writing "" empties the file instead of reading it.
    std::optional<std::string> contents;
    if (writing) {
        auto given = string_arg(call, "contents");
        if (!given) return reply(fail(given.error()));
        contents = std::move(given.value());
    }
    auto scoped = shell.file_scope().check(path.value());
    if (!scoped) return reply(fail(scoped.error()));

    // A slow disk or a network mount must not hold up the windows.
    loop.run_in_background([&loop, scoped = std::move(scoped.value()), requested = std::move(path.value()),
                                contents = std::move(contents), reply = std::move(reply)] {
        // A placeholder; both branches below replace it.
        auto answer = std::make_shared<CommandResult>(fail(""));
        if (contents) {
            auto written = write_text(scoped, requested, *contents);
            *answer = written ? CommandResult(null_answer) : CommandResult(fail(written.error()));
        } else {
            auto text = read_text(scoped, requested);
            *answer = text ? CommandResult(nlohmann::json(std::move(text.value())).dump())
                           : CommandResult(fail(text.error()));
        }
        loop.post_to_main([reply, answer] { reply(std::move(*answer)); });
    });
}

}  // namespace

// The table is made here, where OpenFiles is fully declared; the header only names the class.
FileSystemFacility::FileSystemFacility(MainLoop& loop, DesktopServices& desktop)
    : loop_(loop), desktop_(desktop), open_files_(std::make_shared<OpenFiles>()) {}
FileSystemFacility::~FileSystemFacility() = default;

// An unfinished written file goes with its window: once its last holder lets go, its destructor
// deletes the new file and the old one stays.
void FileSystemFacility::window_gone(Shell&, std::string_view label) { open_files_->forget_window(label); }

Result<StartFlow> FileSystemFacility::init(Shell& shell) {
    for (const std::string& pattern : shell.context().permissions.file_scope) {
        auto variable = scope_variable(pattern);
        auto folder = variable ? user_folder_named(*variable) : std::nullopt;
        // A pattern without a known folder fails the start instead of being skipped, so a mistake
        // in the permission set shows at once.
        if (!folder) return fail("unknown folder in the file scope: " + pattern);
        std::string path = desktop_.user_folder(*folder);
        // A known folder that has no path on this system is left out, and the start goes on.
        if (!path.empty()) shell.file_scope().allow_folder(path);
    }
    return StartFlow::Continue;
}

std::vector<Command> FileSystemFacility::commands() {
    constexpr Callers granted = Callers::GrantedWindows;
    // Each handler holds the open files, not the facility.
    auto with_files = [files = open_files_, &loop = loop_](
                          void (*handler)(const Files&, MainLoop&, Shell&, const CommandCall&, CommandReply)) {
        // Turns a plain function into a handler that answers later. The shared pointer is copied
        // into each handler, while the loop is held by reference and must outlive them.
        return AnswerLater([files, &loop = loop, handler](Shell& shell, const CommandCall& call, CommandReply reply) {
            handler(files, loop, shell, call, std::move(reply));
        });
    };
    return {
        // Backup export and import, note export.
        {"fs.read_text_file", granted,
         AnswerLater([&loop = loop_](Shell& shell, const CommandCall& call, CommandReply reply) {
             text_file(loop, shell, call, std::move(reply), false);
         })},
        {"fs.write_text_file", granted,
         AnswerLater([&loop = loop_](Shell& shell, const CommandCall& call, CommandReply reply) {
             text_file(loop, shell, call, std::move(reply), true);
         })},
        // Backups of any size, read and written in pieces.
        {"fs.open", granted, with_files(open_file)},
        {"fs.read", granted, with_files(read_piece)},
        {"fs.write", granted, with_files(write_piece)},
        {"resources.close", granted, with_files(close_file)},
    };
}

}  // namespace quorin
