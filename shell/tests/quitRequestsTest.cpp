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

const KeyCombo ctrl_q{.ctrl = true, .keysym = "q"};
const KeyCombo ctrl_w{.ctrl = true, .keysym = "w"};
constexpr const char* listen_quit = R"({"cmd":"event.listen","args":{"event":"quit-requested"}})";
constexpr const char* quit_ready = R"({"cmd":"quit_ready"})";
constexpr const char* quit_key_taken = R"({"cmd":"process.quit"})";
constexpr const char* quit_dispatch = R"(window.__quorinShell&&window.__quorinShell.dispatch("quit-requested",null))";

/** The shell with the quick-note window open and both pages listening for the end. */
struct TwoListeningPages : RunningShell {
    TwoListeningPages() {
        open_quick_note_window(*shell);
        EXPECT_TRUE(call(listen_quit, "main"));
        EXPECT_TRUE(call(listen_quit, "quick-note"));
        platform.calls.clear();
    }
    std::vector<std::string> quit_events_sent() const {
        std::vector<std::string> to;
        for (const auto& [label, script] : platform.scripts) {
            if (script == quit_dispatch) to.push_back(label);
        }
        return to;
    }
};

// Each way of ending the process on purpose, started the way the user does.
struct EndCase {
    const char* name;
    std::function<void(TwoListeningPages&)> start;
};

// Ctrl+Q goes on to the page behind the keys typed before it; the page's
// script answers process.quit once it has taken them all.
void quit_key_in(TwoListeningPages& app, const char* window) {
    EXPECT_FALSE(app.platform.press_in_window(window, ctrl_q));
    EXPECT_THAT(app.quit_events_sent(), IsEmpty());
    EXPECT_TRUE(app.call(quit_key_taken, window));
}

const EndCase ends[] = {
    {"tray Exit", [](TwoListeningPages& app) { app.platform.tray->on_menu("exit"); }},
    {"Ctrl+Q in the main window", [](TwoListeningPages& app) { quit_key_in(app, "main"); }},
    {"Ctrl+Q in the quick note", [](TwoListeningPages& app) { quit_key_in(app, "quick-note"); }},
    {"a quit key only the page saw", [](TwoListeningPages& app) { EXPECT_TRUE(app.call(quit_key_taken, "main")); }},
    {"restart", [](TwoListeningPages& app) {
         app.platform.send_message("main", "quorin://app/", R"({"cmd":"process.restart"})", [](auto) {});
     }},
};

TEST(QuitRequests, EveryEndWaitsUntilEachListeningPageHasSaved) {
    for (const EndCase& end : ends) {
        TwoListeningPages app;
        end.start(app);
        EXPECT_THAT(app.quit_events_sent(), ElementsAre("main", "quick-note")) << end.name;
        EXPECT_FALSE(app.platform.quit_code) << end.name;

        // A second request while waiting changes nothing.
        app.platform.tray->on_menu("exit");
        EXPECT_EQ(app.quit_events_sent().size(), 2u) << end.name;

        ASSERT_TRUE(app.call(quit_ready, "quick-note"));
        EXPECT_FALSE(app.platform.quit_code) << end.name;
        ASSERT_TRUE(app.call(quit_ready, "main"));
        EXPECT_EQ(app.platform.quit_code, 0) << end.name;
    }
}

TEST(QuitRequests, EndsAfterTheWaitLimitWhenAPageNeverAnswers) {
    TwoListeningPages app;
    app.platform.tray->on_menu("exit");
    ASSERT_TRUE(app.call(quit_ready, "main"));
    app.platform.advance(quit_wait_limit - std::chrono::milliseconds(1));
    EXPECT_FALSE(app.platform.quit_code);
    app.platform.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(app.platform.quit_code, 0);
}

TEST(QuitRequests, CtrlQAsksThePagesOnlyOnceItsPageHasTakenTheKeysBeforeIt) {
    TwoListeningPages app;
    EXPECT_FALSE(app.platform.press_in_window("main", ctrl_q));
    // Pressed again, or the tray's "Exit", while the key is on its way: nothing new.
    EXPECT_TRUE(app.platform.press_in_window("main", ctrl_q));
    app.platform.tray->on_menu("exit");
    app.platform.advance(quit_wait_limit - std::chrono::milliseconds(2));
    EXPECT_THAT(app.quit_events_sent(), IsEmpty());
    // An answer before the pages were asked counts for nothing.
    ASSERT_TRUE(app.call(quit_ready, "main"));
    ASSERT_TRUE(app.call(quit_key_taken, "main"));
    EXPECT_THAT(app.quit_events_sent(), ElementsAre("main", "quick-note"));
    ASSERT_TRUE(app.call(quit_key_taken, "main"));
    EXPECT_EQ(app.quit_events_sent().size(), 2u);
    ASSERT_TRUE(app.call(quit_ready, "main"));
    EXPECT_FALSE(app.platform.quit_code);
    // The wait limit counts from the key.
    app.platform.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(app.platform.quit_code, 0);
}

TEST(QuitRequests, WhenThePageNeverSaysItTookCtrlQThePagesAreAskedAtTheWaitLimit) {
    TwoListeningPages app;
    EXPECT_FALSE(app.platform.press_in_window("quick-note", ctrl_q));
    app.platform.advance(quit_wait_limit - std::chrono::milliseconds(1));
    EXPECT_THAT(app.quit_events_sent(), IsEmpty());
    app.platform.advance(std::chrono::milliseconds(1));
    EXPECT_THAT(app.quit_events_sent(), ElementsAre("main", "quick-note"));
    EXPECT_FALSE(app.platform.quit_code);
    // A page that hangs does not keep the process either.
    ASSERT_TRUE(app.call(quit_ready, "main"));
    app.platform.advance(quit_wait_limit - std::chrono::milliseconds(1));
    EXPECT_FALSE(app.platform.quit_code);
    app.platform.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(app.platform.quit_code, 0);
}

TEST(QuitRequests, AnEarlyEndLeavesNoTimerToEndALaterRun) {
    // A restart that fails leaves the process running: the first request's
    // limit must not end it, and a new request must ask the pages again.
    TwoListeningPages app;
    app.platform.spawn_error = "no such file";
    std::optional<Result<std::string>> answer;
    app.platform.send_message("main", "quorin://app/", R"({"cmd":"process.restart"})",
                              [&](Result<std::string> r) { answer = std::move(r); });
    ASSERT_TRUE(app.call(quit_ready, "main"));
    ASSERT_FALSE(answer);
    ASSERT_TRUE(app.call(quit_ready, "quick-note"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), "no such file");

    app.platform.advance(quit_wait_limit);
    EXPECT_FALSE(app.platform.quit_code);
    app.platform.tray->on_menu("exit");
    EXPECT_EQ(app.quit_events_sent().size(), 4u);
    app.platform.advance(quit_wait_limit);
    EXPECT_EQ(app.platform.quit_code, 0);
}

TEST(QuitRequests, OnlyPagesThatGotTheEventAreWaitedFor) {
    RunningShell app;
    // Nobody listens: the end is immediate.
    app.platform.tray->on_menu("exit");
    EXPECT_EQ(app.platform.quit_code, 0);

    // A page closed while the shell waits cannot answer any more; a stray
    // answer from a page that was not asked counts for nothing.
    TwoListeningPages two;
    two.platform.tray->on_menu("exit");
    ASSERT_TRUE(two.call(quit_ready, "main"));
    ASSERT_TRUE(two.call(quit_ready, "main"));
    EXPECT_FALSE(two.platform.quit_code);
    two.platform.user_closes("quick-note");
    EXPECT_EQ(two.platform.quit_code, 0);
}

TEST(QuitRequests, PagesMayListenButNotAnnounceTheEnd) {
    RunningShell app;
    auto r = app.call(R"({"cmd":"event.emit","args":{"event":"quit-requested"}})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "pages cannot emit quit-requested");
    EXPECT_THAT(app.platform.scripts, IsEmpty());
    // Answering when nothing waits is harmless.
    EXPECT_TRUE(app.call(quit_ready, "main"));
    EXPECT_FALSE(app.platform.quit_code);
}

TEST(WindowKeys, CtrlWClosesTheFocusedWindowAndOtherKeysGoToThePage) {
    RunningShell app;
    open_quick_note_window(*app.shell);
    app.platform.calls.clear();
    EXPECT_TRUE(app.platform.press_in_window("main", ctrl_w));
    EXPECT_TRUE(app.platform.windows.contains("main"));
    EXPECT_FALSE(app.platform.windows.at("main").visible);
    EXPECT_TRUE(app.platform.press_in_window("quick-note", ctrl_w));
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));

    for (const KeyCombo& passed : {KeyCombo{.ctrl = true, .shift = true, .keysym = "q"},
                                   KeyCombo{.alt = true, .keysym = "q"}, KeyCombo{.ctrl = true, .keysym = "s"}}) {
        EXPECT_FALSE(app.platform.press_in_window("main", passed)) << passed.keysym;
    }
    EXPECT_FALSE(app.platform.quit_code);
    EXPECT_THAT(app.platform.calls, ElementsAre("hide main", "close quick-note"));
}

}  // namespace
}  // namespace quorin
