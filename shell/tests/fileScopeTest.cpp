/*
 * Follows the two steps of a file command: the scope checks a path, then open_scoped opens what
 * the check returned, by one of two methods. Each Scope case runs once per method on a temporary
 * home with links planted in it. They cover paths that must be refused, a folder swapped for a
 * link between the two steps, and what has to stay reachable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runningShell.h"
#include "shell/fileScope.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::write_file;

/** Reads through the scope: check, then open, as the file commands do. */
Result<std::string> read_scoped(const FileScope& scope, const fs::path& path, ScopedOpenMethod method) {
    auto scoped = scope.check(path.string());
    if (!scoped) return fail(scoped.error());
    auto fd = open_scoped(scoped.value(), O_RDONLY, 0, method);
    if (!fd) return fail(fd.error());
    char buffer[256];
    // The test files fit into the buffer, so one read is enough. A failed read and an empty file
    // both give an empty string.
    ssize_t n = ::read(fd.value().get(), buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Opens with truncation, so a path wrongly let through would lose its old content even before the
// write. The tests look for that afterwards.
Result<void> write_scoped(const FileScope& scope, const fs::path& path, ScopedOpenMethod method) {
    auto scoped = scope.check(path.string());
    if (!scoped) return fail(scoped.error());
    auto fd = open_scoped(scoped.value(), O_WRONLY | O_CREAT | O_TRUNC, 0644, method);
    if (!fd) return fail(fd.error());
    if (::write(fd.value().get(), "pwned", 5) != 5) return fail("short write");
    return {};
}

// Probes whether openat2 can be used here. Resolving "/" beneath the working directory is refused
// even where the call works, so a failure alone proves nothing: only ENOSYS and EPERM count as
// unavailable.
bool kernel_opens_beneath() {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd >= 0) ::close(static_cast<int>(fd));
    return fd >= 0 || (errno != ENOSYS && errno != EPERM);
}

// Every case runs with the kernel's beneath-resolution and with the
// component walk that stands in for it on older kernels.
class Scope : public ::testing::TestWithParam<ScopedOpenMethod> {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no case sees the half-built
        // fixture.
        if (GetParam() == ScopedOpenMethod::Kernel && !kernel_opens_beneath()) GTEST_SKIP() << "no openat2 here";
        home = temp.home();
        outside = temp.root() / "outside";
        write_file(outside / "secret.txt", "outside the home");
        write_file(home / "Documents" / "notes.md", "# Notes\n");
        fs::create_directories(home / ".config" / "autostart");
        fs::create_directories(home / "deep" / "a");
        fs::create_directories(home / "work");
        write_file(home / "work" / "draft.md", "draft");
        scope.allow_folder(home);
        // Documents already lies within the home, so paths below it match two allowed folders.
        scope.allow_folder(home / "Documents");
    }

    testing::TempHome temp;
    fs::path home, outside;
    FileScope scope;
};

TEST_P(Scope, NoLinkOrDotDotLeadsOutOfTheFolderOrIntoAHiddenOne) {
    // A ".." after a name that does not exist once made the check tidy the
    // path as text and miss the link that the open then followed.
    fs::create_symlink(outside, home / "etc");
    // This link never leaves the home; what makes it an escape is the hidden folder it reaches.
    fs::create_symlink(home / ".config", home / "cfg");
    fs::create_symlink(outside, home / "Documents" / "sub");
    fs::create_symlink(outside, home / "deep" / "a" / "b");
    fs::create_symlink(outside, home / "work" / "shared");
    const struct {
        const char* what;
        fs::path path;
    } escapes[] = {
        {"a link after missing/..", home / "missing" / ".." / "etc" / "secret.txt"},
        {"a link in the second component", home / "Documents" / "missing" / ".." / "sub" / "secret.txt"},
        {"a link in the third component", home / "missing" / ".." / "deep" / "a" / "b" / "secret.txt"},
        {"a hidden folder through a link", home / "missing" / ".." / "cfg" / "autostart" / "evil.desktop"},
        // Refused before as well; the textual check must keep them out.
        {"a link without any ..", home / "work" / "shared" / "secret.txt"},
        {"a link to a hidden folder without any ..", home / "cfg" / "autostart" / "evil.desktop"},
        {"a plain .. out of the home", home / ".." / "outside" / "secret.txt"},
        {"a . component", home / "." / "etc" / "secret.txt"},
    };
    for (const auto& c : escapes) {
        EXPECT_FALSE(read_scoped(scope, c.path, GetParam())) << c.what;
        EXPECT_FALSE(write_scoped(scope, c.path, GetParam())) << c.what;
    }
    // Unchanged content shows that none of the write attempts got as far as truncating the file
    // through a link.
    EXPECT_EQ(read_file(outside / "secret.txt"), "outside the home");
    EXPECT_FALSE(fs::exists(home / ".config" / "autostart" / "evil.desktop"));
    EXPECT_THAT(read_scoped(scope, home / "etc" / "secret.txt", GetParam()).error(),
                HasSubstr("passes through a symbolic link"));
    // The check alone turns down a path with "..", before anything is opened.
    EXPECT_THAT(scope.check((home / "missing" / ".." / "etc").string()).error(), HasSubstr("must not contain"));
}

TEST_P(Scope, AComponentSwappedForALinkAfterTheCheckIsNotFollowed) {
    // Swaps first the file's own folder, then the allowed folder itself, which the check had
    // already accepted.
    for (const fs::path& swapped : {home / "work", home}) {
        auto scoped = scope.check((home / "work" / "draft.md").string());
        ASSERT_TRUE(scoped) << scoped.error();
        fs::path moved = swapped.string() + ".moved";
        fs::rename(swapped, moved);
        fs::create_symlink(outside, swapped);
        write_file(outside / "draft.md", "planted");
        // Each round reaches a different planted file: with work swapped, the path leads to
        // outside/draft.md; with the home swapped, to outside/work/draft.md. Both exist, so an
        // open that followed the link would succeed and be noticed.
        write_file(outside / "work" / "draft.md", "planted");

        auto fd = open_scoped(scoped.value(), O_RDONLY, 0, GetParam());
        EXPECT_FALSE(fd) << swapped;
        if (!fd) EXPECT_THAT(fd.error(), HasSubstr("symbolic link")) << swapped;

        // Removes the link itself and not its target, then puts the real folder back so that the
        // next round starts from an intact home.
        fs::remove(swapped);
        fs::rename(moved, swapped);
    }
}

TEST_P(Scope, WhatTheScopeAllowsStillOpens) {
    fs::path elsewhere = temp.root() / "data";
    write_file(elsewhere / "docs" / "report.md", "report");
    // A user folder that is itself a link is reached through its own entry.
    fs::create_symlink(elsewhere / "docs", home / "Desktop");
    scope.allow_folder(home / "Desktop");
    // Picked in dialogs: one file outside, one folder's tree.
    write_file(elsewhere / "picked.json", "{}");
    scope.allow_picked(elsewhere / "picked.json", false);
    scope.allow_picked(temp.root() / "outside", true);

    // Folds an error into the text, so one comparison covers both outcomes and a failure prints
    // the reason.
    auto text = [&](const fs::path& path) {
        auto read = read_scoped(scope, path, GetParam());
        return read ? read.value() : "error: " + read.error();
    };
    EXPECT_EQ(text(home / "Documents" / "notes.md"), "# Notes\n");
    EXPECT_EQ(text(home / "Desktop" / "report.md"), "report");
    EXPECT_EQ(text(elsewhere / "docs" / "report.md"), "report");  // its real path names the same folder
    // This file sits beside the picked file and above the allowed docs folder; neither permission
    // may spread to it.
    write_file(elsewhere / "other.md", "other");
    EXPECT_EQ(text(elsewhere / "other.md"), "error: access to " + (elsewhere / "other.md").string() +
                                                " is not allowed: it is outside the folders this program may use");
    EXPECT_EQ(text(elsewhere / "picked.json"), "{}");
    EXPECT_EQ(text(outside / "secret.txt"), "outside the home");
    EXPECT_TRUE(write_scoped(scope, home / "new.md", GetParam()));
    EXPECT_EQ(read_file(home / "new.md"), "pwned");
    // The message is the system's own, so the check lets a missing name through and the open
    // reports it.
    EXPECT_THAT(read_scoped(scope, home / "missing.md", GetParam()).error(), HasSubstr("No such file"));

    // Hidden entries stay out, through a folder or not.
    for (const fs::path& hidden : {home / ".bashrc", home / ".config" / "autostart" / "x.desktop",
                                   home / "Documents" / ".git" / "config", outside / ".hidden"}) {
        // Only the check is asked, so the files need not exist. The last path shows that picking a
        // folder does not open up its hidden entries.
        EXPECT_THAT(scope.check(hidden.string()).error(), HasSubstr("is not allowed")) << hidden;
    }
}

INSTANTIATE_TEST_SUITE_P(OpenMethods, Scope, ::testing::Values(ScopedOpenMethod::Kernel, ScopedOpenMethod::Walk),
                         [](const auto& info) {
                             // These names become part of the test names, where GoogleTest
                             // requires them to be unique and free of punctuation.
                             return info.param == ScopedOpenMethod::Kernel ? std::string("Kernel")
                                                                           : std::string("Walk");
                         });

}  // namespace
}  // namespace quorin
