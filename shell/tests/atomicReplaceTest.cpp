/*
 * Runs replace_file_atomically on a real file in a temporary folder and checks the file's bytes
 * after success and after a failed write. Each case also lists the folder, so a leftover working
 * file fails the test too. The write failure comes from a process-wide size limit, which has to be
 * lifted again before the results are checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "updater/atomicReplace.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class AtomicReplace : public ::testing::Test {
protected:
    // Mode 0751 has execute bits that a newly created file would not get by default, so a
    // replacement that forgets the old mode shows up.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quorin-replace-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        program = (folder / "quorin").string();
        std::ofstream(program) << "old program";
        ::chmod(program.c_str(), 0751);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }
    // The span only views the string, which must outlive the call. A temporary such as bytes("x")
    // lasts until the end of the full expression, which is enough here.
    static std::span<const std::uint8_t> bytes(const std::string& s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }

    fs::path folder;
    std::string program;
};

TEST_F(AtomicReplace, ReplacesTheWholeFileAndKeepsItsMode) {
    const std::string next = "new program, longer than the old one";
    auto replaced = replace_file_atomically(program, bytes(next));
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read(program), next);
    struct stat st{};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(files(), std::vector<std::string>{"quorin"});  // nothing left beside it
}

TEST_F(AtomicReplace, AFailedWriteLeavesTheOldFileWhole) {
    // The file-size limit makes writes fail even for root; the signal it
    // sends would end the test instead.
    std::string next(64 * 1024, 'x');
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Copying the saved limits leaves the hard limit alone; an unprivileged process could not
    // raise that one again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here. An assertion that failed before the limit and the handler
    // are restored would return early and leave both in force for later tests.
    auto replaced = replace_file_atomically(program, bytes(next));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(replaced);
    EXPECT_THAT(replaced.error(), HasSubstr("cannot write the new file"));
    EXPECT_EQ(read(program), "old program");
    EXPECT_EQ(files(), std::vector<std::string>{"quorin"});
}

TEST_F(AtomicReplace, RefusesWhatIsNotAFile) {
    EXPECT_THAT(replace_file_atomically((folder / "missing").string(), bytes("x")).error(), HasSubstr("cannot read"));
    EXPECT_THAT(replace_file_atomically(folder.string(), bytes("x")).error(), HasSubstr("is not a regular file"));
    EXPECT_EQ(files(), std::vector<std::string>{"quorin"});
}

}  // namespace
}  // namespace quorin
