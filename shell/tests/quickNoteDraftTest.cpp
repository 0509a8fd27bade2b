// The quick note's draft in its own file: what the page hands over is what
// a later page (after a crash, a kill, a restart) reads back, the newest
// hand-over winning whatever the order the writes end in, and gone once
// the note is saved or the user closes its window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "facilities/quickNoteDraft.h"
#include "runningShell.h"
#include "app/windows.h"

namespace quorin {
namespace {

using testing::read_file;
using testing::RunningShell;
using testing::write_file;

std::string keep(const std::string& text) {
    return nlohmann::json{{"cmd", "quick_note.keep"}, {"args", {{"draft", {{"text", text}}}}}}.dump();
}
constexpr const char* kept = R"({"cmd":"quick_note.kept"})";
constexpr const char* forget = R"({"cmd":"quick_note.forget"})";

struct DraftShell : RunningShell {
    std::filesystem::path file() const { return home.data_folder() / quick_note_draft_file; }
    /** Posts the messages without letting any file work run, then lets it all run; the answers in their order. */
    std::vector<Result<std::string>> send_together(const std::vector<std::string>& bodies,
                                                   const std::string& window = "quick-note") {
        auto answers = std::make_shared<std::vector<Result<std::string>>>(bodies.size(), fail("no reply"));
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            platform.send_message(window, "quorin://app/quick-note.html", bodies[i],
                                  [answers, i](Result<std::string> r) { (*answers)[i] = std::move(r); });
        }
        platform.run_posted();
        return *answers;
    }
};

TEST(QuickNoteDraft, IsKeptOnDiskReadBackAndForgotten) {
    DraftShell app;
    EXPECT_EQ(app.call(kept, "quick-note").value(), "null");
    EXPECT_EQ(app.call(keep("Milk <and> \"eggs\"\n"), "quick-note").value(), "null");
    EXPECT_EQ(nlohmann::json::parse(read_file(app.file())), (nlohmann::json{{"text", "Milk <and> \"eggs\"\n"}}));
    EXPECT_EQ(app.call(kept, "quick-note").value(), R"({"text":"Milk <and> \"eggs\"\n"})");
    EXPECT_EQ(app.call(forget, "quick-note").value(), "null");
    EXPECT_FALSE(std::filesystem::exists(app.file()));
    EXPECT_EQ(app.call(kept, "quick-note").value(), "null");
    // Forgetting what is not there is no error.
    EXPECT_EQ(app.call(forget, "quick-note").value(), "null");
}

TEST(QuickNoteDraft, TheNewestHandOverIsWhatStaysOnDisk) {
    const struct {
        const char* name;
        std::vector<std::string> bodies;
        std::optional<std::string> on_disk;
    } cases[] = {
        {"keys faster than the disk", {keep("a"), keep("ab"), keep("abc")}, "abc"},
        {"forgotten while a write is under way", {keep("a"), keep("ab"), forget}, std::nullopt},
        {"typed again after a forget", {keep("a"), forget, keep("b")}, "b"},
    };
    for (const auto& c : cases) {
        DraftShell app;
        auto answers = app.send_together(c.bodies);
        for (const auto& answer : answers) EXPECT_EQ(answer.value(), "null") << c.name;
        if (c.on_disk) {
            EXPECT_EQ(nlohmann::json::parse(read_file(app.file())).at("text"), *c.on_disk) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(app.file())) << c.name;
        }
        EXPECT_FALSE(std::filesystem::exists(app.file().string() + ".new")) << c.name;
    }
}

TEST(QuickNoteDraft, ANewRunReadsWhatAnEarlierOneLeft) {
    const struct {
        const char* left;
        const char* read;
    } cases[] = {
        {R"({"text":"from before","noteId":"n-1"})", R"({"noteId":"n-1","text":"from before"})"},
        {"not json", "null"},
        {R"(["text"])", "null"},
    };
    for (const auto& c : cases) {
        DraftShell app;
        write_file(app.file(), c.left);
        EXPECT_EQ(app.call(kept, "quick-note").value(), c.read) << c.left;
    }
    // A draft handed over while the file is still being read is the newer one.
    DraftShell app;
    write_file(app.file(), R"({"text":"old"})");
    auto answers = app.send_together({kept, keep("new"), kept});
    EXPECT_EQ(answers[0].value(), R"({"text":"new"})");
    EXPECT_EQ(answers[2].value(), R"({"text":"new"})");
}

TEST(QuickNoteDraft, RefusesWhatIsNoDraft) {
    DraftShell app;
    for (const char* body : {R"({"cmd":"quick_note.keep","args":{}})", R"({"cmd":"quick_note.keep","args":{"draft":"text"}})"}) {
        auto answer = app.call(body, "quick-note");
        ASSERT_FALSE(answer) << body;
        EXPECT_EQ(answer.error(), "invalid args `draft` for command `quick_note.keep`: expected an object");
    }
    auto answer = app.call(keep(std::string(max_quick_note_draft_bytes, 'x')), "quick-note");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the quick note is too long to keep (at most 8 MiB)");
    EXPECT_FALSE(std::filesystem::exists(app.file()));
}

TEST(QuickNoteDraft, ClosingTheShownWindowDiscardsItButTheShellReplacingAHiddenOneDoesNot) {
    DraftShell app;
    ASSERT_TRUE(preload_quick_note_window(*app.shell));
    ASSERT_TRUE(app.call(keep("being saved after a restart"), "quick-note"));
    // The hidden page's process ended: the shell puts a fresh window in its place.
    ASSERT_TRUE(app.platform.crash_page("quick-note"));
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));
    EXPECT_TRUE(std::filesystem::exists(app.file()));

    open_quick_note_window(*app.shell);
    app.platform.user_closes("quick-note");
    app.platform.run_posted();
    EXPECT_FALSE(std::filesystem::exists(app.file()));
}

}  // namespace
}  // namespace quorin
