/*
 * Starts a whole shell on a fake platform, sends it JSON command messages as a page would, and
 * checks the answer, the calls made on the platform and the files in the configuration folder.
 * Answers are JSON text, so a string comes back with its quotes and a command with nothing to say
 * answers null. The platform's record of calls keeps their order, which is how the tests see that
 * an old shortcut is released before a new one is requested. The shell normally starts on
 * construction; a test that needs a file in place first delays the start.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runningShell.h"

namespace quorin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::read_file;
using testing::RunningShell;
using testing::write_file;

// The first flag stands for Ctrl and the second for Alt, and the key name is lower case, as it
// also appears in the recorded calls.
const KeyCombo ctrl_space{true, false, false, false, "space"};
const KeyCombo alt_k{false, true, false, false, "k"};

// The seven commands answer every window, whatever the permission set says.
TEST(NativeCommands, AnswerEveryWindow) {
    RunningShell app;
    for (const char* window : {"main", "quick-note", "some-other-window"}) {
        auto version = app.call(R"({"cmd":"get_app_version"})", window);
        ASSERT_TRUE(version) << window;
        EXPECT_EQ(version.value(), R"("0.1.5")");
        // With no configuration file written yet, this and the next line see the defaults.
        EXPECT_EQ(app.call(R"({"cmd":"get_quick_note_shortcut"})", window).value(), R"("Ctrl+Space")");
        EXPECT_EQ(app.call(R"({"cmd":"get_start_minimized"})", window).value(), "false");
    }
}

// A missing argument and one of the wrong type get the same answer. Nothing is converted: the text
// "true" is not accepted as a boolean.
TEST(NativeCommands, ArgumentErrorsNameTheKeyAndTheCommand) {
    RunningShell app;
    const std::pair<const char*, const char*> cases[] = {
        {R"({"cmd":"set_quick_note_shortcut","args":{}})",
         "invalid args `shortcut` for command `set_quick_note_shortcut`: expected a string"},
        {R"({"cmd":"set_quick_note_shortcut","args":{"shortcut":["Alt+K"]}})",
         "invalid args `shortcut` for command `set_quick_note_shortcut`: expected a string"},
        {R"({"cmd":"set_start_minimized","args":{"enabled":"true"}})",
         "invalid args `enabled` for command `set_start_minimized`: expected a boolean"},
        {R"({"cmd":"send_notification","args":{"title":"Hi"}})",
         "invalid args `body` for command `send_notification`: expected a string"},
    };
    for (const auto& [body, error] : cases) {
        auto answer = app.call(body);
        ASSERT_FALSE(answer) << body;
        EXPECT_EQ(answer.error(), error);
    }
    // Nothing changed.
    EXPECT_FALSE(app.shell->state().get<StartupConfig>().start_minimized.get());
    EXPECT_EQ(app.shell->state().get<ShortcutConfig>().shortcut.get(), "Ctrl+Space");
    EXPECT_THAT(app.platform.calls, ::testing::IsEmpty());
    // The folder itself is absent, so a refused message does not even prepare the place where
    // settings are kept.
    EXPECT_FALSE(std::filesystem::exists(app.home.config_folder()));
}

TEST(StartMinimized, IsStoredAndWrittenWithoutALineEnd) {
    RunningShell app;
    ASSERT_EQ(app.call(R"({"cmd":"set_start_minimized","args":{"enabled":true}})").value(), "null");
    EXPECT_EQ(app.call(R"({"cmd":"get_start_minimized"})").value(), "true");
    EXPECT_EQ(read_file(app.home.config_folder() / "start_minimized.txt"), "true");
    ASSERT_TRUE(app.call(R"({"cmd":"set_start_minimized","args":{"enabled":false}})"));
    // Comparing the whole file shows that the second write replaces the first and does not append
    // to it.
    EXPECT_EQ(read_file(app.home.config_folder() / "start_minimized.txt"), "false");
}

TEST(StartMinimized, AFileThatCannotBeWrittenStillChangesTheValueForThisRun) {
    // The configuration folder is a plain file: nothing can be created in it
    // (a read-only folder would not stop a test run as root).
    RunningShell app;
    write_file(app.home.config_folder(), "not a folder");
    ASSERT_TRUE(app.call(R"({"cmd":"set_start_minimized","args":{"enabled":true}})"));
    // Both setters answer with success although neither value can be stored: a failed write is not
    // reported to the page as an error.
    ASSERT_TRUE(app.call(R"({"cmd":"set_quick_note_shortcut","args":{"shortcut":"Alt+K"}})"));
    EXPECT_EQ(app.call(R"({"cmd":"get_start_minimized"})").value(), "true");
    EXPECT_EQ(app.call(R"({"cmd":"get_quick_note_shortcut"})").value(), R"("Alt+K")");
    // The plain file in the folder's place must survive; it is neither removed nor overwritten to
    // make room.
    EXPECT_EQ(read_file(app.home.config_folder()), "not a folder");
}

TEST(QuickNoteShortcut, ChangingItMovesTheRegistrationAndTheFile) {
    RunningShell app;
    ASSERT_EQ(app.call(R"({"cmd":"set_quick_note_shortcut","args":{"shortcut":"Alt+K"}})").value(), "null");
    // The old combination is released before the new one is requested. This is checked before any
    // key is pressed, because a press opens the quick note window and would add calls of its own.
    EXPECT_THAT(app.platform.calls, ElementsAre("unregister_shortcut space", "register_shortcut k"));
    EXPECT_FALSE(app.platform.press(ctrl_space));
    EXPECT_TRUE(app.platform.press(alt_k));
    EXPECT_TRUE(app.platform.windows.contains("quick-note"));
    EXPECT_EQ(app.call(R"({"cmd":"get_quick_note_shortcut"})").value(), R"("Alt+K")");
    EXPECT_EQ(read_file(app.home.config_folder() / "shortcut.txt"), "Alt+K");
}

TEST(QuickNoteShortcut, SettingTheSameOneAgainKeepsItWorking) {
    RunningShell app;
    ASSERT_TRUE(app.call(R"({"cmd":"set_quick_note_shortcut","args":{"shortcut":"Ctrl+Space"}})"));
    EXPECT_TRUE(app.platform.press(ctrl_space));
    // Whatever is released and taken again on the way, exactly one registration may remain.
    EXPECT_EQ(app.platform.shortcuts.size(), 1u);
}

TEST(QuickNoteShortcut, AnUnparsableTextChangesNothing) {
    RunningShell app;
    auto answer = app.call(R"({"cmd":"set_quick_note_shortcut","args":{"shortcut":"Ctrl+Foo"}})");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), R"(Invalid shortcut format: unknown key "Foo" in "Ctrl+Foo")");
    // No call at all means the text was parsed before the old shortcut was touched, so a parse
    // error needs no undoing.
    EXPECT_THAT(app.platform.calls, ::testing::IsEmpty());
    EXPECT_TRUE(app.platform.press(ctrl_space));
    EXPECT_EQ(app.call(R"({"cmd":"get_quick_note_shortcut"})").value(), R"("Ctrl+Space")");
    EXPECT_FALSE(std::filesystem::exists(app.home.config_folder() / "shortcut.txt"));
}

TEST(QuickNoteShortcut, ARefusedKeyLeavesThePreviousOneInForce) {
    RunningShell app;
    app.platform.refused_keysyms = {"k"};
    auto answer = app.call(R"({"cmd":"set_quick_note_shortcut","args":{"shortcut":"Alt+K"}})");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Failed to register shortcut: the key is taken by another program");
    // The refusal is known only after the old combination has been given up, hence the third call,
    // which takes it back. The stored value and the file change only once a registration has
    // succeeded, so both keep their earlier state here.
    EXPECT_THAT(app.platform.calls,
                ElementsAre("unregister_shortcut space", "register_shortcut k", "register_shortcut space"));
    EXPECT_TRUE(app.platform.press(ctrl_space));
    EXPECT_EQ(app.call(R"({"cmd":"get_quick_note_shortcut"})").value(), R"("Ctrl+Space")");
    EXPECT_FALSE(std::filesystem::exists(app.home.config_folder() / "shortcut.txt"));
}

TEST(QuickNoteShortcut, AStoredTextThatNeverParsedIsSimplyReplaced) {
    // False holds the start back, so that the file is already there when the shell reads it.
    // Starting must succeed even though "Hyper+Q" gives no usable combination.
    RunningShell app(false);
    write_file(app.home.config_folder() / "shortcut.txt", "Hyper+Q");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.call(R"({"cmd":"set_quick_note_shortcut","args":{"shortcut":"Alt+K"}})"));
    EXPECT_TRUE(app.platform.press(alt_k));
    EXPECT_EQ(read_file(app.home.config_folder() / "shortcut.txt"), "Alt+K");
}

TEST(OpenQuickNote, MakesOneWindowAndBringsItForward) {
    RunningShell app;
    ASSERT_EQ(app.call(R"({"cmd":"open_quick_note"})").value(), "null");
    ASSERT_EQ(app.call(R"({"cmd":"open_quick_note"})", "quick-note").value(), "null");
    // The second call comes from the quick note window itself and creates nothing, but it repeats
    // the other three steps in the same order, with the keys held before the window is shown.
    EXPECT_THAT(app.platform.calls,
                ElementsAre("create_window quick-note", "hold_keys quick-note", "show quick-note", "focus quick-note",
                            "hold_keys quick-note", "show quick-note", "focus quick-note"));
}

TEST(SendNotification, ShowsItOrAnswersTheFacilitysError) {
    RunningShell app;
    ASSERT_EQ(app.call(R"({"cmd":"send_notification","args":{"title":"Saved","body":"In the Inbox"}})").value(), "null");
    EXPECT_THAT(app.platform.notifications, ElementsAre(std::pair<std::string, std::string>("Saved", "In the Inbox")));
    app.platform.notification_error = "no notification server";
    auto answer = app.call(R"({"cmd":"send_notification","args":{"title":"a","body":"b"}})");
    ASSERT_FALSE(answer);
    // The platform's error text reaches the page unchanged, without a prefix.
    EXPECT_EQ(answer.error(), "no notification server");
}

}  // namespace
}  // namespace quorin
