#include "facilities/fileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {
namespace {

std::optional<UserFolder> folder_of(std::string_view variable) {
    if (variable == "HOME") return UserFolder::Home;
    if (variable == "DOCUMENT") return UserFolder::Documents;
    if (variable == "DOWNLOAD") return UserFolder::Downloads;
    if (variable == "DESKTOP") return UserFolder::Desktop;
    return std::nullopt;
}

Error io_error(const char* what, const std::string& path, std::string_view reason) {
    return fail(std::string("cannot ") + what + " " + path + ": " + std::string(reason));
}

Error io_error(const char* what, const std::string& path, int err) {
    return io_error(what, path, std::strerror(err));
}

// Special files are opened without blocking (a FIFO would otherwise wait
// for a writer or reader for ever) and then refused: only a regular file
// holds text to read or replace.
constexpr int special_file_safe = O_NONBLOCK | O_NOCTTY;

Result<OwnedFd> open_regular(const ScopedPath& path, const char* what, const std::string& requested, int flags,
                             mode_t mode = 0) {
    auto fd = open_scoped(path, flags | special_file_safe, mode);
    if (!fd) return io_error(what, requested, fd.error());
    struct stat st {};
    if (fstat(fd.value().get(), &st) != 0) return io_error(what, requested, errno);
    if (!S_ISREG(st.st_mode)) return io_error(what, requested, "not a regular file");
    return std::move(fd.value());
}

Result<std::string> read_text(const ScopedPath& path, const std::string& requested) {
    auto opened = open_regular(path, "read", requested, O_RDONLY);
    if (!opened) return fail(opened.error());
    int fd = opened.value().get();
    struct stat st {};
    if (fstat(fd, &st) != 0) return io_error("read", requested, errno);
    if (static_cast<std::size_t>(st.st_size) > max_text_file_bytes) {
        return io_error("read", requested,
                        "the file is larger than " + std::to_string(max_text_file_bytes / (1024 * 1024)) + " MiB");
    }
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
    if (!is_valid_utf8(text)) return io_error("read", requested, "it is not a UTF-8 text file");
    return text;
}

Result<void> write_text(const ScopedPath& path, const std::string& requested, const std::string& contents) {
    // Truncated only once it is known to be a regular file.
    auto opened = open_regular(path, "write", requested, O_WRONLY | O_CREAT, 0666);
    if (!opened) return fail(opened.error());
    int fd = opened.value().get();
    if (::ftruncate(fd, 0) != 0) return io_error("write", requested, errno);
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("write", requested, errno);
        done += static_cast<std::size_t>(n);
    }
    if (::close(opened.value().release()) != 0) return io_error("write", requested, errno);
    return {};
}

}  // namespace

Result<StartFlow> FileSystemFacility::init(Shell& shell) {
    for (const std::string& pattern : shell.context().permissions.file_scope) {
        auto variable = scope_variable(pattern);
        auto folder = variable ? folder_of(*variable) : std::nullopt;
        if (!folder) return fail("unknown folder in the file scope: " + pattern);
        std::string path = shell.platform().user_folder(*folder);
        if (!path.empty()) shell.file_scope().allow_folder(path);
    }
    return StartFlow::Continue;
}

bool FileSystemFacility::handle_deferred_command(Shell& shell, const CommandCall& call, CommandReply reply) {
    bool writing = call.name == "fs.write_text_file";
    if (!writing && call.name != "fs.read_text_file") return false;
    auto path = string_arg(call, "path");
    if (!path) {
        reply(fail(path.error()));
        return true;
    }
    std::optional<std::string> contents;
    if (writing) {
        auto given = string_arg(call, "contents");
        if (!given) {
            reply(fail(given.error()));
            return true;
        }
        contents = std::move(given.value());
    }
    auto scoped = shell.file_scope().check(path.value());
    if (!scoped) {
        reply(fail(scoped.error()));
        return true;
    }

    // A slow disk or a network mount must not hold up the windows.
    Platform& platform = shell.platform();
    platform.run_in_background([&platform, scoped = std::move(scoped.value()), requested = std::move(path.value()),
                                contents = std::move(contents), reply = std::move(reply)] {
        auto answer = std::make_shared<CommandResult>(fail(""));
        if (contents) {
            auto written = write_text(scoped, requested, *contents);
            *answer = written ? CommandResult(null_answer) : CommandResult(fail(written.error()));
        } else {
            auto text = read_text(scoped, requested);
            *answer = text ? CommandResult(nlohmann::json(std::move(text.value())).dump())
                           : CommandResult(fail(text.error()));
        }
        platform.post_to_main([reply, answer] { reply(std::move(*answer)); });
    });
    return true;
}

}  // namespace quorin
