/*
 * Runs the shell's start against a FakePlatform, which records each call in order and keeps the
 * windows, web settings and quit code for the tests to read. Most tests build a shell and call its
 * run(); those about exit codes and printed errors go through the free function run() instead,
 * which takes the arguments and an error stream. The second-launch tests first start a shell
 * fully, then clear the recorded calls so that only the reaction to the new launch remains. The
 * last three tests start real threads through spawn_with_stack and look at their name, stack and
 * failures.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <sstream>

#include "config/embeddedFiles.h"
#include "fake/fakePlatform.h"
#include "fixtureTables.h"
#include "startup/namedThread.h"
#include "app/run.h"

namespace quorin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::vector<std::string> program{"/usr/bin/quorin"};

// The platform is passed by reference and the shell goes on using it, so callers declare the
// platform first: locals are destroyed in reverse order, and the shell goes before it.
std::unique_ptr<Shell> build_shell(FakePlatform& platform, std::vector<std::string> args = program) {
    ShellOptions options;
    options.args = std::move(args);
    return make_shell_builder(platform).build(platform, build_app_context(AssetTable(generated::fixture_assets)),
                                      std::move(options));
}

TEST(Startup, RegistersTheTenFacilitiesInOrder) {
    FakePlatform platform;
    // ElementsAre compares order and count as well as names, so adding or moving a facility means
    // changing this list too.
    EXPECT_THAT(make_shell_builder(platform).facility_names(),
                ElementsAre("single-instance", "file system", "notifications", "opener", "dialogs",
                            "global shortcuts", "start at login", "updater", "process", "quick-note draft"));
}

TEST(Startup, InitialisesFacilitiesBeforeTheDisplayThenOpensTheMainWindow) {
    FakePlatform platform;
    auto shell = build_shell(platform);
    auto code = shell->run();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(code.value(), 0);
    EXPECT_EQ(shell->initialised_facilities(), make_shell_builder(platform).facility_names());
    // The instance check comes first, so that a second launch can stop there. The page scripts and
    // both handlers are in place before the display opens, and the window, shortcut and tray
    // follow only once the loop runs.
    EXPECT_THAT(platform.calls, ElementsAre("acquire_single_instance com.quorin.desktop", "add_page_script",
                                            "add_page_script", "set_asset_handler", "set_message_handler",
                                            "open_display", "run_loop", "create_window main",
                                            "register_shortcut space", "create_tray"));

    const auto& main = platform.windows.at("main");
    EXPECT_EQ(main.url, "quorin://app/");
    EXPECT_EQ(main.record.title, "Quorin");
    EXPECT_EQ(std::pair(main.record.width, main.record.height), std::pair(1200, 800));
    EXPECT_EQ(std::pair(main.record.min_width, main.record.min_height), std::pair(std::optional(800), std::optional(600)));
    EXPECT_TRUE(main.record.center);
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.record.incognito);
    EXPECT_EQ(platform.page_scripts,
              (std::vector<std::string>{std::string(open_links_script()), std::string(quit_key_script())}));
}

// A web view draws as it was made: one made before the display knows
// whether OpenGL is drawn by the processor would never draw the faster way.
TEST(Startup, MakesNoWindowBeforeTheDisplayHasSettledHowViewsDraw) {
    FakePlatform platform;
    // The fake holds back the news that the display has settled. The calls therefore stop at
    // "run_loop", and the window and tray appear only when settle_display() is called below.
    platform.display_settled = false;
    auto shell = build_shell(platform);
    ASSERT_TRUE(shell->run());
    EXPECT_THAT(platform.calls, ElementsAre("acquire_single_instance com.quorin.desktop", "add_page_script",
                                            "add_page_script", "set_asset_handler", "set_message_handler",
                                            "open_display", "run_loop"));
    platform.settle_display();
    EXPECT_TRUE(platform.windows.contains("main"));
    EXPECT_TRUE(platform.tray);
}

TEST(Startup, SharedStateStartsWithItsDefaults) {
    FakePlatform platform;
    auto shell = build_shell(platform);
    // Read before run() is called, so these values come from building the shell alone.
    EXPECT_EQ(shell->state().get<ShortcutConfig>().shortcut.get(), "Ctrl+Space");
    EXPECT_FALSE(shell->state().get<StartupConfig>().start_minimized.get());
}

TEST(Startup, WebStoragePersistsInThePerUserDataFolder) {
    // The environment belongs to the whole process, so both variables are set before the shell is
    // built and removed at the end, to keep them from tests that run later.
    setenv("XDG_DATA_HOME", "/home/u/.data", 1);
    setenv("XDG_CACHE_HOME", "/home/u/.cache", 1);
    FakePlatform platform;
    (void)build_shell(platform)->run();
    ASSERT_TRUE(platform.web_setup);
    EXPECT_EQ(platform.web_setup->data_directory, "/home/u/.data/com.quorin.desktop");
    EXPECT_EQ(platform.web_setup->cache_directory, "/home/u/.cache/com.quorin.desktop");
    // At four bytes a pixel this is 1024 pixels, as many as a 32 by 32 icon has.
    EXPECT_EQ(platform.web_setup->default_icon_rgba.size(), 4096u);
    EXPECT_FALSE(platform.web_setup->automation);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
}

TEST(Startup, WebProcessesGiveMemoryBackWellBeforeTheMachineRunsShort) {
    FakePlatform platform;
    (void)build_shell(platform)->run();
    ASSERT_TRUE(platform.web_setup);
    const WebMemoryBounds& memory = platform.web_setup->memory;
    // The engine ignores thresholds out of this order, and then waits for
    // gigabytes before freeing anything.
    EXPECT_GT(memory.limit_mb, 0u);
    EXPECT_GT(memory.conservative, 0.0);
    EXPECT_LT(memory.conservative, memory.strict);
    EXPECT_LT(memory.strict, 1.0);
    // The strict threshold is a fraction of the limit, so their product is the size in megabytes
    // at which it applies. A limit of 1024 with a fraction of 0.5 gives 512 and passes; 0.6 gives
    // 614.4 and fails.
    EXPECT_LE(memory.limit_mb * memory.strict, 512.0);
    // Its own default, 30 s, lets a run of note openings grow by hundreds of megabytes between two looks.
    EXPECT_GT(memory.poll_seconds, 0.0);
    EXPECT_LE(memory.poll_seconds, 10.0);
    EXPECT_TRUE(platform.web_setup->small_resource_cache);
}

TEST(Startup, AutomationOnlyWithTheExplicitFlag) {
    // The middle case shows that some other flag does not switch automation on. Each case gets a
    // fresh platform, so no settings carry over from the one before.
    for (auto [args, expected] : {std::pair{std::vector<std::string>{"quorin"}, false},
                                  std::pair{std::vector<std::string>{"quorin", "--autostart"}, false},
                                  std::pair{std::vector<std::string>{"quorin", "--automation"}, true}}) {
        FakePlatform platform;
        std::ostringstream errors;
        EXPECT_EQ(run(platform, args, generated::fixture_assets, errors), 0);
        EXPECT_EQ(platform.web_setup->automation, expected) << args.back();
    }
}

TEST(Startup, ASecondLaunchEndsQuietlyBeforeShowingAnything) {
    FakePlatform platform;
    // The fake answers that another instance has taken over this launch. run() then returns 0
    // after that single call: no display is opened and nothing is printed.
    platform.role = InstanceRole::HandedOver;
    std::ostringstream errors;
    EXPECT_EQ(run(platform, {"quorin", "--autostart"}, generated::fixture_assets, errors), 0);
    EXPECT_THAT(platform.calls, ElementsAre("acquire_single_instance com.quorin.desktop"));
    EXPECT_EQ(errors.str(), "");
}

TEST(Startup, AFailedStartEndsWithCode101AndItsMessage) {
    FakePlatform platform;
    // Makes opening the display fail. run() turns the error into code 101 and prints it after a
    // fixed prefix, ending with a newline.
    platform.display_error = "cannot open the display: DISPLAY is not set";
    std::ostringstream errors;
    EXPECT_EQ(run(platform, program, generated::fixture_assets, errors), 101);
    EXPECT_EQ(errors.str(),
              "error while running Quorin desktop application: cannot open the display: DISPLAY is not set\n");
    EXPECT_TRUE(platform.windows.empty());
}

TEST(Startup, AFailedSetupStepEndsTheRunWithItsCause) {
    FakePlatform platform;
    ShellOptions options;
    options.args = program;
    ShellBuilder builder = make_shell_builder(platform);
    // This step takes the place of the one make_shell_builder set. Its error comes back from run()
    // with "setup failed: " in front.
    builder.setup([](Shell&) -> Result<void> { return fail("failed to load tray icon"); });
    auto shell = std::move(builder).build(platform, build_app_context(AssetTable(generated::fixture_assets)),
                                          std::move(options));
    auto ran = shell->run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "setup failed: failed to load tray icon");
    // The failure shows in two places: in run()'s result and in the code the platform was told to
    // quit with.
    EXPECT_EQ(platform.quit_code, 101);
}

TEST(SecondLaunch, RevealsTheMainWindowInOrderAndIgnoresItsArguments) {
    FakePlatform platform;
    auto shell = build_shell(platform);
    ASSERT_TRUE(shell->run());
    // Drops the calls of the first start, so the list below holds only what the second launch
    // caused.
    platform.calls.clear();
    // Neither the flag nor the second value leaves a trace: the window is shown even though
    // "--autostart" was passed.
    platform.launch_again({{"quorin", "--autostart"}, "/elsewhere"});
    EXPECT_THAT(platform.calls, ElementsAre("show main", "unminimize main", "focus main"));
}

TEST(SecondLaunch, DoesNothingWithoutAMainWindow) {
    FakePlatform platform;
    ShellOptions options;
    options.args = program;
    // Without the setup step, closing the main window destroys it.
    ShellBuilder builder = make_shell_builder(platform);
    builder.setup([](Shell&) -> Result<void> { return {}; });
    auto shell = std::move(builder).build(platform, build_app_context(AssetTable(generated::fixture_assets)),
                                          std::move(options));
    ASSERT_TRUE(shell->run());
    // True means that the window was really destroyed, which is the state this test needs.
    ASSERT_TRUE(platform.close_window("main"));
    platform.calls.clear();
    platform.launch_again();
    EXPECT_TRUE(platform.calls.empty());
}

TEST(ConfigThread, RunsNamedWithAnEightMebibyteStack) {
    auto handle = spawn_with_stack<std::pair<std::string, std::size_t>>("quorin-config", 8 * 1024 * 1024, [] {
        // Linux limits a thread name to 16 bytes with its terminating NUL. "quorin-config" takes
        // 13 and the NUL, so it comes back whole.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        pthread_attr_t attr;
        // Reads the attributes of the running thread rather than the defaults. The call may
        // allocate inside attr, hence the destroy after the size is read.
        pthread_getattr_np(pthread_self(), &attr);
        std::size_t stack = 0;
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return std::pair{std::string(name), stack};
    });
    ASSERT_TRUE(handle) << handle.error();
    auto outcome = handle.value().join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->first, "quorin-config");
    // At least, not exactly: the system may give more than the 8388608 bytes asked for.
    EXPECT_GE(outcome->second, 8u * 1024 * 1024);
}

TEST(ConfigThread, JoinReportsAFatalFailure) {
    // An exception leaving a thread's function would normally end the process. Here it is caught,
    // and join() gives an empty outcome instead.
    auto handle = spawn_with_stack<int>("failing", 8 * 1024 * 1024, []() -> int { throw std::runtime_error("boom"); });
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle.value().join());
}

TEST(ConfigThread, ReportsTheSystemErrorWhenNoThreadCanBeMade) {
    // One byte is below the smallest stack a thread may have, so creation fails and the error
    // comes from spawn_with_stack itself; there is no handle to join.
    auto handle = spawn_with_stack<int>("too-small", 1, [] { return 0; });
    ASSERT_FALSE(handle);
    EXPECT_FALSE(handle.error().empty());
}

}  // namespace
}  // namespace quorin
