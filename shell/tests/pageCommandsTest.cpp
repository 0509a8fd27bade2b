#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "facilities/opener.h"
#include "fake/fakePlatform.h"
#include "fixtureTables.h"
#include "startup/run.h"

namespace quorin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* app_page = "quorin://app/notes/1";

class PageCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ShellOptions options;
        options.args = {"/usr/bin/quorin", "--autostart"};
        shell = make_shell_builder().build(platform, build_app_context(AssetTable(generated::fixture_assets)),
                                           std::move(options));
        ASSERT_TRUE(shell->run());
        platform.calls.clear();
        platform.quit_code.reset();
    }

    Result<std::string> call(const std::string& body, const std::string& page = app_page) {
        return platform.post_message("main", page, body);
    }

    FakePlatform platform;
    std::unique_ptr<Shell> shell;
};

TEST_F(PageCommands, OnlyTheApplicationsOwnPagesMayCall) {
    for (const char* page : {"https://example.com/", "quorin://app.example.com/", "about:blank", ""}) {
        auto r = call(R"({"cmd":"process.exit","args":{"code":0}})", page);
        ASSERT_FALSE(r) << page;
        EXPECT_THAT(r.error(), HasSubstr("refused"));
    }
    EXPECT_FALSE(platform.quit_code);
}

TEST_F(PageCommands, MalformedAndUnknownCommandsAreRejected) {
    EXPECT_EQ(call("not json").error(), "malformed command message");
    EXPECT_EQ(call(R"({"args":{}})").error(), "malformed command message");
    EXPECT_EQ(call(R"({"cmd":"x","args":[1]})").error(), "the arguments of a command must be an object");
    EXPECT_EQ(call(R"({"cmd":"window.fly"})").error(), "unknown command: window.fly");
}

TEST_F(PageCommands, FacilitiesNotBuiltYetSayWhatIsMissing) {
    EXPECT_EQ(call(R"({"cmd":"updater.check"})").error(), "updater is not available in this build");
}

TEST_F(PageCommands, OpensWebMailAndPhoneLinksWithTheDesktop) {
    for (const char* url : {"https://example.com/a?b=c", "http://example.com", "mailto:a@example.com", "tel:+4912"}) {
        auto r = call(std::string(R"({"cmd":"opener.open","args":{"url":")") + url + "\"}}");
        ASSERT_TRUE(r) << url << ": " << r.error();
        EXPECT_EQ(r.value(), "null");
    }
    EXPECT_THAT(platform.opened_uris,
                ElementsAre("https://example.com/a?b=c", "http://example.com", "mailto:a@example.com", "tel:+4912"));
}

TEST_F(PageCommands, RefusesToOpenAnythingElse) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "quorin://app/", "https://", "smb://host/x",
                            "HTTPS://example.com"}) {
        auto r = call(std::string(R"({"cmd":"opener.open","args":{"url":")") + url + "\"}}");
        EXPECT_FALSE(r) << url;
    }
    EXPECT_EQ(call(R"({"cmd":"opener.open","args":{"url":7}})").error(),
              "invalid args `url` for command `opener.open`: expected a string");
    EXPECT_TRUE(platform.opened_uris.empty());
}

TEST_F(PageCommands, ExitEndsTheProcessWithTheGivenCode) {
    EXPECT_FALSE(call(R"({"cmd":"process.exit","args":{"code":"3"}})"));
    EXPECT_FALSE(platform.quit_code);
    ASSERT_TRUE(call(R"({"cmd":"process.exit","args":{"code":3}})"));
    EXPECT_EQ(platform.quit_code, 3);
}

TEST_F(PageCommands, RestartReleasesTheLockThenStartsWithTheSameArguments) {
    ASSERT_TRUE(call(R"({"cmd":"process.restart"})"));
    EXPECT_THAT(platform.calls, ElementsAre("release_single_instance", "spawn", "quit 0"));
    EXPECT_THAT(platform.spawned, ElementsAre(std::vector<std::string>{"/usr/bin/quorin", "--autostart"}));
}

TEST_F(PageCommands, AFailedRestartKeepsThisProcessTheOneInstance) {
    platform.spawn_error = "no such file";
    auto r = call(R"({"cmd":"process.restart"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no such file");
    EXPECT_THAT(platform.calls,
                ElementsAre("release_single_instance", "spawn", "acquire_single_instance com.quorin.desktop"));
    EXPECT_FALSE(platform.quit_code);
}

TEST(NavigationPolicy, KeepsTheViewsOnTheApplicationsOrigin) {
    FakePlatform platform;
    for (const char* url : {"quorin://app", "quorin://app/", "quorin://app/notes/1?x#y", "about:blank"}) {
        EXPECT_TRUE(platform.allows_navigation(url)) << url;
    }
    for (const char* url : {"https://example.com/", "http://localhost:8081/", "file:///etc/passwd",
                            "quorin://app.example.com/", "quorin://app:80/", "quorin://other/", "data:text/html,x",
                            "javascript:alert(1)", ""}) {
        EXPECT_FALSE(platform.allows_navigation(url)) << url;
    }
}

}  // namespace
}  // namespace quorin
