// The quick-note window made ahead of time: loaded hidden after the main
// page, shown by the shortcut, the tray and open_quick_note alike, never more
// than one, fresh again after each close, and the keys typed after an
// opening held until its page says it takes them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "runningShell.h"
#include "app/setupShell.h"
#include "app/windows.h"

namespace quorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RunningShell;

const KeyCombo ctrl_space{.ctrl = true, .keysym = "space"};
constexpr const char* ready = R"({"cmd":"window.ready"})";

/** The shell once its main page has loaded, with the start's calls forgotten. */
struct LoadedShell : RunningShell {
    LoadedShell() {
        EXPECT_TRUE(platform.finish_loading("main"));
        EXPECT_TRUE(call(ready, "main"));
        platform.advance(quick_note_preload_delay);
        platform.calls.clear();
    }
    const FakePlatform::Window& quick_note() const { return platform.windows.at("quick-note"); }
};

TEST(QuickNoteWindow, IsLoadedHiddenOnceTheMainPageHasLoaded) {
    RunningShell app;
    // Nothing competes with the main page while it loads.
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));
    ASSERT_TRUE(app.platform.finish_loading("main"));
    // Its first paint goes first, and a moment after it the hidden window.
    app.platform.advance(quick_note_preload_delay);
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));
    ASSERT_TRUE(app.call(ready, "main"));
    app.platform.advance(quick_note_preload_delay - std::chrono::milliseconds(1));
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));
    app.platform.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(app.platform.windows.contains("quick-note"));
    const auto& window = app.platform.windows.at("quick-note");
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.url, "quorin://app/quick-note.html");
    EXPECT_EQ(std::pair(window.record.width, window.record.height), std::pair(420, 320));
    EXPECT_TRUE(window.record.center && window.record.always_on_top);
    EXPECT_FALSE(window.record.minimizable || window.record.maximizable);

    // Loads after that (a reload of the main page, the quick-note page's own) make no second one.
    ASSERT_TRUE(app.platform.finish_loading("main"));
    ASSERT_TRUE(app.call(ready, "main"));
    ASSERT_TRUE(app.platform.finish_loading("quick-note"));
    app.platform.advance(quick_note_preload_fallback);
    EXPECT_THAT(app.platform.calls, ElementsAre("create_window quick-note"));
}

TEST(QuickNoteWindow, IsMadeForAMainPageThatDrawsNoFrame) {
    // Started hidden: the main page never gets to say it has drawn.
    RunningShell app;
    ASSERT_TRUE(app.platform.finish_loading("main"));
    app.platform.advance(quick_note_preload_fallback - std::chrono::milliseconds(1));
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));
    app.platform.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(app.platform.windows.contains("quick-note"));
}

TEST(QuickNoteWindow, EveryWayOfOpeningShowsTheReadyWindowAndLetsTheKeysIn) {
    const std::pair<const char*, std::function<void(RunningShell&)>> openers[] = {
        {"shortcut", [](RunningShell& app) { EXPECT_TRUE(app.platform.press(ctrl_space)); }},
        {"tray", [](RunningShell& app) { app.platform.tray->on_menu("new_note"); }},
        {"command", [](RunningShell& app) { EXPECT_TRUE(app.call(R"({"cmd":"open_quick_note"})")); }},
    };
    for (const auto& [name, open] : openers) {
        LoadedShell app;
        ASSERT_TRUE(app.call(ready, "quick-note")) << name;
        EXPECT_THAT(app.platform.calls, IsEmpty()) << name << ": a hidden page holds no keys";
        open(app);
        EXPECT_THAT(app.platform.calls, ElementsAre("hold_keys quick-note", "show quick-note", "focus quick-note",
                                                    "release_keys quick-note"))
            << name;
        EXPECT_TRUE(app.quick_note().visible) << name;
        EXPECT_FALSE(app.quick_note().keys_held) << name;
    }
}

TEST(QuickNoteWindow, HoldsTheKeysUntilAPageStillLoadingTakesThem) {
    // Opened before the main page has loaded: the window is made at the press.
    RunningShell early;
    ASSERT_TRUE(early.platform.press(ctrl_space));
    EXPECT_THAT(early.platform.calls,
                ElementsAre("create_window quick-note", "hold_keys quick-note", "show quick-note", "focus quick-note"));
    EXPECT_TRUE(early.platform.windows.at("quick-note").keys_held);
    // Only the quick-note page's word counts.
    ASSERT_TRUE(early.call(ready, "main"));
    EXPECT_TRUE(early.platform.windows.at("quick-note").keys_held);
    ASSERT_TRUE(early.call(ready, "quick-note"));
    EXPECT_FALSE(early.platform.windows.at("quick-note").keys_held);
    EXPECT_EQ(early.platform.calls.back(), "release_keys quick-note");
    // Opened again right after a close: made on the spot, and the
    // replacement that was due is not made twice.
    ASSERT_TRUE(early.call(R"({"cmd":"window.close"})", "quick-note"));
    ASSERT_TRUE(early.platform.press(ctrl_space));
    EXPECT_TRUE(early.platform.windows.at("quick-note").keys_held);
    early.platform.calls.clear();
    early.platform.advance(quick_note_replace_delay);
    EXPECT_THAT(early.platform.calls, IsEmpty());
    EXPECT_TRUE(early.platform.windows.at("quick-note").visible);
    ASSERT_TRUE(early.call(ready, "quick-note"));
    // A later load of the main page makes no second window.
    ASSERT_TRUE(early.platform.finish_loading("main"));
    early.platform.advance(quick_note_preload_fallback);
    EXPECT_EQ(early.platform.calls.back(), "release_keys quick-note");
}

TEST(QuickNoteWindow, KeysGoToAPageThatNeverSaysItIsReadyOnceTheWaitIsOver) {
    LoadedShell app;
    ASSERT_TRUE(app.platform.press(ctrl_space));
    app.platform.advance(quick_note_ready_limit - std::chrono::milliseconds(1));
    EXPECT_TRUE(app.quick_note().keys_held);
    app.platform.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(app.quick_note().keys_held);

    // The wait of a window that has gone does not cut short the next one's.
    using std::chrono::milliseconds;
    app.platform.user_closes("quick-note");
    app.platform.advance(quick_note_replace_delay);
    ASSERT_TRUE(app.platform.press(ctrl_space));
    app.platform.advance(quick_note_ready_limit / 2);
    app.platform.user_closes("quick-note");
    ASSERT_TRUE(app.platform.press(ctrl_space));  // made on the spot
    app.platform.advance(quick_note_ready_limit / 2 + milliseconds(1));
    EXPECT_TRUE(app.quick_note().keys_held);
    app.platform.advance(quick_note_ready_limit / 2);
    EXPECT_FALSE(app.quick_note().keys_held);
}

TEST(QuickNoteWindow, PressedAgainItStaysTheOneWindowWithItsText) {
    LoadedShell app;
    ASSERT_TRUE(app.call(ready, "quick-note"));
    ASSERT_TRUE(app.platform.press(ctrl_space));
    app.platform.calls.clear();
    ASSERT_TRUE(app.platform.press(ctrl_space));
    // No new window: the page, and the text typed into it, stay.
    EXPECT_THAT(app.platform.calls, ElementsAre("hold_keys quick-note", "show quick-note", "focus quick-note",
                                                "release_keys quick-note"));
    EXPECT_EQ(app.platform.windows.size(), 2u);
}

TEST(QuickNoteWindow, IsFreshAgainAfterEachClose) {
    const std::pair<const char*, std::function<void(RunningShell&)>> closers[] = {
        {"close button", [](RunningShell& app) { app.platform.user_closes("quick-note"); }},
        {"the page (Escape, Cancel, saved)", [](RunningShell& app) { EXPECT_TRUE(app.call(R"({"cmd":"window.close"})", "quick-note")); }},
        {"Ctrl+W", [](RunningShell& app) { EXPECT_TRUE(app.platform.press_in_window("quick-note", {.ctrl = true, .keysym = "w"})); }},
    };
    for (const auto& [name, close] : closers) {
        LoadedShell app;
        ASSERT_TRUE(app.call(ready, "quick-note"));
        ASSERT_TRUE(app.platform.press(ctrl_space));
        app.platform.calls.clear();
        close(app);
        EXPECT_FALSE(app.platform.windows.contains("quick-note")) << name;
        app.platform.advance(quick_note_replace_delay);
        // A new page, loading out of sight.
        EXPECT_THAT(app.platform.calls, ElementsAre("close quick-note", "create_window quick-note")) << name;
        EXPECT_FALSE(app.quick_note().visible) << name;

        // The old page's word does not count for the new one: keys wait for it.
        app.platform.calls.clear();
        ASSERT_TRUE(app.platform.press(ctrl_space));
        EXPECT_THAT(app.platform.calls, ElementsAre("hold_keys quick-note", "show quick-note", "focus quick-note"))
            << name;
        EXPECT_TRUE(app.quick_note().keys_held) << name;
        ASSERT_TRUE(app.call(ready, "quick-note"));
        EXPECT_FALSE(app.quick_note().keys_held) << name;
    }
}

TEST(QuickNoteWindow, AHiddenWindowWhosePageEndedIsReplaced) {
    LoadedShell app;
    ASSERT_TRUE(app.call(ready, "quick-note"));
    ASSERT_TRUE(app.platform.crash_page("quick-note"));
    app.platform.advance(quick_note_replace_delay);
    EXPECT_THAT(app.platform.calls, ElementsAre("close quick-note", "create_window quick-note"));
    // The new page has not said it is ready: keys wait for it.
    ASSERT_TRUE(app.platform.press(ctrl_space));
    EXPECT_TRUE(app.quick_note().keys_held);

    // One on screen stays for the user to close.
    app.platform.calls.clear();
    ASSERT_TRUE(app.platform.crash_page("quick-note"));
    EXPECT_THAT(app.platform.calls, IsEmpty());
}

TEST(MainWindow, ItsPageIsLoadedAgainWhenItsProcessEnds) {
    LoadedShell app;
    ASSERT_TRUE(app.platform.crash_page("main"));
    EXPECT_THAT(app.platform.calls, ElementsAre("reload main"));

    // Ended again before it drew: the next reload waits.
    app.platform.calls.clear();
    ASSERT_TRUE(app.platform.crash_page("main"));
    EXPECT_THAT(app.platform.calls, IsEmpty());
    app.platform.advance(main_page_reload_backoff);
    EXPECT_THAT(app.platform.calls, ElementsAre("reload main"));

    // Once it has drawn, a later end reloads at once again.
    ASSERT_TRUE(app.call(ready, "main"));
    app.platform.calls.clear();
    ASSERT_TRUE(app.platform.crash_page("main"));
    EXPECT_THAT(app.platform.calls, ElementsAre("reload main"));
    EXPECT_TRUE(app.platform.windows.at("main").visible);
}

}  // namespace
}  // namespace quorin
