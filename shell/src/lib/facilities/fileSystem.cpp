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

namespace fs = std::filesystem;

std::optional<UserFolder> folder_of(std::string_view variable) {
    if (variable == "HOME") return UserFolder::Home;
    if (variable == "DOCUMENT") return UserFolder::Documents;
    if (variable == "DOWNLOAD") return UserFolder::Downloads;
    if (variable == "DESKTOP") return UserFolder::Desktop;
    return std::nullopt;
}

Error io_error(const char* what, const fs::path& path, int err) {
    return fail(std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(err));
}

// The final component is opened without following a link, so a link put
// in place after the scope check cannot redirect the access.
Result<std::string> read_text(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return io_error("read", path, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("cannot read " + path.string() + ": not a regular file");
    }
    if (static_cast<std::size_t>(st.st_size) > max_text_file_bytes) {
        ::close(fd);
        return fail("cannot read " + path.string() + ": the file is larger than " +
                    std::to_string(max_text_file_bytes / (1024 * 1024)) + " MiB");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return io_error("read", path, err);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_text_file_bytes) {
            ::close(fd);
            return fail("cannot read " + path.string() + ": the file is too large");
        }
    }
    ::close(fd);
    if (!is_valid_utf8(text)) return fail("cannot read " + path.string() + ": it is not a UTF-8 text file");
    return text;
}

Result<void> write_text(const fs::path& path, const std::string& contents) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return io_error("write", path, errno);
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return io_error("write", path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return io_error("write", path, errno);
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

std::optional<CommandResult> FileSystemFacility::handle_command(Shell& shell, const CommandCall& call) {
    if (call.name != "fs.read_text_file" && call.name != "fs.write_text_file") return std::nullopt;
    auto path = string_arg(call, "path");
    if (!path) return fail(path.error());
    if (call.name == "fs.write_text_file") {
        auto contents = string_arg(call, "contents");
        if (!contents) return fail(contents.error());
        auto real = shell.file_scope().check(path.value());
        if (!real) return fail(real.error());
        if (auto written = write_text(real.value(), contents.value()); !written) return fail(written.error());
        return null_answer;
    }
    auto real = shell.file_scope().check(path.value());
    if (!real) return fail(real.error());
    auto text = read_text(real.value());
    if (!text) return fail(text.error());
    return nlohmann::json(std::move(text.value())).dump();
}

}  // namespace quorin
