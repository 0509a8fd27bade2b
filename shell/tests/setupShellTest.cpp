/*
 * Checks what the shell sets up at its start and how the tray, the global shortcut and the closing
 * of windows behave afterwards. Each test gets a fresh home folder and fake platform from
 * RunningShell; tests that need files or platform failures in place beforehand pass false, prepare
 * them and then call start(). User actions are fed in through the fake platform, and the outcome
 * is read from its call log, windows and quit code. The log keeps growing, so tests clear it
 * before a step whose calls they compare in full.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runningShell.h"
#include "app/setupShell.h"
#include "app/windows.h"

namespace quorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RunningShell;
using testing::write_file;

// The values go by position, with ctrl first and the keysym last, so a change in the order of
// KeyCombo's fields would change this key.
const KeyCombo ctrl_space{true, false, false, false, "space"};

// One row of the table below: the first two fields are what the files hold, the others what the
// shell must make of them. An absent file and a blank one are separate inputs, though both lead to
// the defaults.
struct SettingsCase {
    std::optional<std::string> shortcut_txt;        // nothing: no file
    std::optional<std::string> start_minimized_txt;
    std::string shortcut;                            // what get_quick_note_shortcut answers
    std::optional<std::string> registered;           // keysym registered, if any
    bool start_minimized;
};

// Surrounding white space is dropped, and an empty shortcut becomes Ctrl+Space. A shortcut that
// names no known key keeps its text but registers nothing, as with Ctrl+Nope. Starting minimized
// needs exactly "true" after trimming, so "True", "1" and "yes" leave it off.
TEST(SetupStep, LoadsTheSettingsFilesAsTheyAreWritten) {
    const SettingsCase cases[] = {
        {std::nullopt, std::nullopt, "Ctrl+Space", "space", false},
        {"  Alt+K\n", "true", "Alt+K", "k", true},
        {" \n\t ", " true\n", "Ctrl+Space", "space", true},
        {"Ctrl+Nope", "True", "Ctrl+Nope", std::nullopt, false},
        {"Ctrl+Shift+!", "1", "Ctrl+Shift+!", "exclam", false},
        {"Ctrl+Space", "yes", "Ctrl+Space", "space", false},
        {"Alt+\xFF\xFE", "tru\xC3", "Ctrl+Space", "space", false},  // not UTF-8: as if empty
    };
    for (const SettingsCase& c : cases) {
        // Not started yet, because the settings are read during the start and the files must be
        // there first.
        RunningShell app(false);
        if (c.shortcut_txt) write_file(app.home.config_folder() / "shortcut.txt", *c.shortcut_txt);
        if (c.start_minimized_txt) write_file(app.home.config_folder() / "start_minimized.txt", *c.start_minimized_txt);
        ASSERT_TRUE(app.start());
        std::string label = c.shortcut_txt.value_or("(none)");
        EXPECT_EQ(app.shell->state().get<ShortcutConfig>().shortcut.get(), c.shortcut) << label;
        EXPECT_EQ(app.shell->state().get<StartupConfig>().start_minimized.get(), c.start_minimized) << label;
        if (c.registered) {
            // Must stop the test on a wrong count, since the next line reads the first entry.
            ASSERT_EQ(app.platform.shortcuts.size(), 1u) << label;
            EXPECT_EQ(app.platform.shortcuts[0].combo.keysym, *c.registered) << label;
        } else {
            EXPECT_THAT(app.platform.shortcuts, IsEmpty()) << label;
        }
        // A shortcut that cannot be registered and bytes that are not UTF-8 are passed over
        // without a message.
        EXPECT_EQ(app.errors.str(), "") << label;
    }
}

TEST(SetupStep, CreatesNoFileOrFolder) {
    RunningShell app;
    // TempHome creates the home folder but not this one, so if it exists, the start made it.
    EXPECT_FALSE(std::filesystem::exists(app.home.config_folder()));
}

TEST(SetupStep, RunsItsStepsInOrderAfterTheMainWindow) {
    // Both the argument and the file are needed for "hide main" to appear at the end of the log.
    RunningShell app(false, {"/usr/bin/quorin", "--autostart"});
    write_file(app.home.config_folder() / "start_minimized.txt", "true");
    ASSERT_TRUE(app.start());
    // Keeps the log from "run_loop" on, so calls made before the loop do not matter. If that entry
    // were missing, the list would be empty and the comparison below would fail.
    std::vector<std::string> after_loop(std::find(app.platform.calls.begin(), app.platform.calls.end(), "run_loop"),
                                        app.platform.calls.end());
    EXPECT_THAT(after_loop,
                ElementsAre("run_loop", "create_window main", "register_shortcut space", "create_tray", "hide main"));
    ASSERT_TRUE(app.platform.tray);
    const TrayLayout& tray = app.platform.tray->layout;
    EXPECT_EQ(tray.tooltip, "Quorin");
    EXPECT_EQ(tray.icon_size, 32);
    // 32 x 32 pixels with 4 bytes each for red, green, blue and alpha make 4096.
    EXPECT_EQ(tray.icon_rgba.size(), 4096u);
    std::vector<std::string> menu;
    // Separators are written as "---" so that their place in the menu is checked along with the
    // items.
    for (const TrayMenuEntry& e : tray.menu) menu.push_back(e.separator ? "---" : e.id + ":" + e.text);
    EXPECT_THAT(menu, ElementsAre("new_note:New Note", "---", "show:Show Quorin", "sync:Sync Now", "exit:Exit"));
}

TEST(SetupStep, HidesTheMainWindowOnlyAtAStartAtLoginWithStartMinimizedOn) {
    // The window stays hidden only if both conditions hold. The argument must match as a whole, so
    // "--autostart=1" does not count.
    const std::tuple<std::vector<std::string>, const char*, bool> cases[] = {
        {{"/usr/bin/quorin", "--autostart"}, "true", false},
        {{"/usr/bin/quorin", "--autostart"}, "false", true},
        {{"/usr/bin/quorin"}, "true", true},
        {{"--autostart"}, "true", false},  // the program path counts as an argument
        {{"/usr/bin/quorin", "--autostart=1"}, "true", true},
    };
    for (const auto& [args, minimized, visible] : cases) {
        RunningShell app(false, args);
        write_file(app.home.config_folder() / "start_minimized.txt", minimized);
        ASSERT_TRUE(app.start());
        EXPECT_EQ(app.platform.windows.at("main").visible, visible) << args.back() << " " << minimized;
        // The tray is there in every case, so a window hidden at the start can be brought back.
        EXPECT_TRUE(app.platform.tray);
    }
}

// The main window is kept and only hidden, unlike the quick-note window, which is destroyed when
// closed.
TEST(SetupStep, ClosingTheMainWindowHidesIt) {
    RunningShell app;
    app.platform.user_closes("main");
    ASSERT_TRUE(app.platform.windows.contains("main"));
    EXPECT_FALSE(app.platform.windows.at("main").visible);
    EXPECT_FALSE(app.platform.quit_code);
}

TEST(SetupStep, SaysOnceWhenTheDesktopShowsNoTray) {
    RunningShell app(false);
    app.platform.tray_status = TrayStatus::NoTrayArea;
    ASSERT_TRUE(app.start());
    // Comparing the whole output, and not just a part of it, is what shows that the message is
    // printed once and with nothing else.
    EXPECT_EQ(app.errors.str(), std::string(no_tray_message) + "\n");
    // The program runs on: a second launch brings the hidden window back.
    app.platform.user_closes("main");
    app.platform.launch_again();
    EXPECT_TRUE(app.platform.windows.at("main").visible);
}

// A failing tray ends the start, whereas a desktop without a tray area only causes a message. The
// cause comes back behind "setup failed: ", and the process is also told to quit with code 101.
TEST(SetupStep, AFailedTrayEndsTheStartWithItsCause) {
    RunningShell app(false);
    app.platform.tray_error = "no tray for you";
    auto ran = app.start();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "setup failed: no tray for you");
    EXPECT_EQ(app.platform.quit_code, 101);
}

TEST(TrayMenu, EachItemDoesWhatItSays) {
    RunningShell app;
    auto& tray = *app.platform.tray;
    // Hides the window so that "show" has something to do; this is also where the leading "hide
    // main" in the first comparison comes from.
    app.platform.user_closes("main");

    tray.on_menu("show");
    EXPECT_THAT(app.platform.calls, ElementsAre("hide main", "show main", "unminimize main", "focus main"));

    app.platform.calls.clear();
    tray.on_menu("new_note");
    // The second choice finds the window already there: it is not created again, but its keys are
    // held anew before it is shown and focused.
    tray.on_menu("new_note");
    EXPECT_THAT(app.platform.calls,
                ElementsAre("create_window quick-note", "hold_keys quick-note", "show quick-note", "focus quick-note",
                            "hold_keys quick-note", "show quick-note", "focus quick-note"));

    app.platform.calls.clear();
    ASSERT_TRUE(app.call(R"({"cmd":"event.listen","args":{"event":"tray-sync"}})"));
    tray.on_menu("sync");
    // The scripts are not cleared along with the calls, so a count of one also shows that neither
    // the start nor the earlier menu items sent any.
    ASSERT_EQ(app.platform.scripts.size(), 1u);
    EXPECT_EQ(app.platform.scripts[0].first, "main");
    EXPECT_EQ(app.platform.scripts[0].second, R"(window.__quorinShell&&window.__quorinShell.dispatch("tray-sync",null))");

    // An unknown id is ignored and must not end the process.
    tray.on_menu("bogus");
    EXPECT_FALSE(app.platform.quit_code);
    // The page listens for tray-sync but not for quit-requested, so there is nobody to wait for
    // and the end comes at once.
    tray.on_menu("exit");
    EXPECT_EQ(app.platform.quit_code, 0);
}

TEST(TrayIcon, OnlyTheReleaseOfALeftClickShowsTheMainWindow) {
    RunningShell app;
    app.platform.user_closes("main");
    using K = TrayIconEvent::Kind;
    // Each of these differs from the accepted event in exactly one field: the kind, the button or
    // the state. They are sent in a row to a hidden window, so a single one that showed it would
    // fail the check after the loop.
    for (TrayIconEvent ignored : {TrayIconEvent{K::Click, MouseButton::Left, ButtonState::Down},
                                  TrayIconEvent{K::Click, MouseButton::Right, ButtonState::Up},
                                  TrayIconEvent{K::Click, MouseButton::Middle, ButtonState::Up},
                                  TrayIconEvent{K::DoubleClick, MouseButton::Left, ButtonState::Up},
                                  TrayIconEvent{K::Enter, MouseButton::Left, ButtonState::Up}}) {
        app.platform.tray->on_icon(ignored);
    }
    EXPECT_FALSE(app.platform.windows.at("main").visible);
    app.platform.tray->on_icon({K::Click, MouseButton::Left, ButtonState::Up});
    EXPECT_TRUE(app.platform.windows.at("main").visible);
}

TEST(QuickNoteShortcut, OpensTheWindowOnThePressOnly) {
    RunningShell app;
    ASSERT_TRUE(app.platform.press(ctrl_space));
    EXPECT_THAT(app.platform.calls,
                ElementsAre("create_window quick-note", "hold_keys quick-note", "show quick-note", "focus quick-note"));
    // This reference ends with the window, so it must not be read after user_closes below.
    const auto& window = app.platform.windows.at("quick-note");
    EXPECT_EQ(window.url, "quorin://app/quick-note.html");
    EXPECT_EQ(window.record.title, "Quick Note");
    EXPECT_EQ(std::pair(window.record.width, window.record.height), std::pair(420, 320));
    EXPECT_TRUE(window.record.center && window.record.resizable && window.record.always_on_top &&
                window.record.decorations);
    EXPECT_FALSE(window.record.minimizable || window.record.maximizable);

    // Closing destroys it and a fresh hidden one takes its place; the next
    // press shows that one.
    app.platform.user_closes("quick-note");
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));
    // The replacement is made by a timer, so it appears only once the fake clock has moved on by
    // the full delay.
    app.platform.advance(quick_note_replace_delay);
    // at() throws if there is no such window, so this also checks that the replacement was made.
    EXPECT_FALSE(app.platform.windows.at("quick-note").visible);
    // Drops the calls that made the replacement; without a "create_window" in the log below, the
    // press must have used the waiting window.
    app.platform.calls.clear();
    ASSERT_TRUE(app.platform.press(ctrl_space));
    EXPECT_THAT(app.platform.calls, ElementsAre("hold_keys quick-note", "show quick-note", "focus quick-note"));
}

}  // namespace
}  // namespace quorin
