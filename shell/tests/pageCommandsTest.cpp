#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "facilities/opener.h"
#include "fake/fakePlatform.h"
#include "fixtureTables.h"
#include "app/windows.h"
#include "app/run.h"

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
        shell = make_shell_builder(platform).build(platform, build_app_context(AssetTable(generated::fixture_assets)),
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

TEST_F(PageCommands, OpensWebMailAndPhoneLinksWithTheDesktop) {
    for (const char* url : {"https://example.com/a?b=c", "http://example.com", "mailto:a@example.com", "tel:+4912"}) {
        auto r = call(std::string(R"({"cmd":"opener.open","args":{"url":")") + url + "\"}}");
        ASSERT_TRUE(r) << url << ": " << r.error();
        EXPECT_EQ(r.value(), "null");
    }
    EXPECT_THAT(platform.opened_uris,
                ElementsAre("https://example.com/a?b=c", "http://example.com", "mailto:a@example.com", "tel:+4912"));
}

TEST_F(PageCommands, MailLinksReachTheMailProgramWithOnlyAddressesSubjectAndBody) {
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@example.com?subject=Hi&body=Text%20here&cc=b@example.com&bcc=c@example.com&to=d@example.com",
         "mailto:a@example.com?subject=Hi&body=Text%20here&cc=b@example.com&bcc=c@example.com&to=d@example.com"},
        {"mailto:a@example.com?attach=/home/u/.ssh/id_rsa&subject=Hi", "mailto:a@example.com?subject=Hi"},
        {"mailto:a@example.com?subject=Hi&attachment=file:///etc/passwd&body=x", "mailto:a@example.com?subject=Hi&body=x"},
        // However the name is written, the mail program reads the same field.
        {"mailto:a@example.com?ATTACH=/etc/passwd&Subject=Hi", "mailto:a@example.com?subject=Hi"},
        {"mailto:a@example.com?%61ttach=/etc/passwd&%73ubject=Hi", "mailto:a@example.com?subject=Hi"},
        // Other headers and a program's own actions are no part of a message.
        {"mailto:a@example.com?in-reply-to=%3Cx%40y%3E&X-Mailer=z&&=&subject", "mailto:a@example.com?subject="},
        {"mailto:?attach=/etc/passwd", "mailto:"},
        {"mailto:a@example.com#attach=/etc/passwd", "mailto:a@example.com"},
        // A value may hold what looks like a field: it goes out encoded.
        {"mailto:a@example.com?body=see%26attach%3D/etc/passwd", "mailto:a@example.com?body=see%26attach%3D%2Fetc%2Fpasswd"},
        {"mailto:a@example.com?subject=a;attach=/etc/passwd", "mailto:a@example.com?subject=a%3Battach%3D%2Fetc%2Fpasswd"},
        // Fields hidden in the address part, or after a ";" in an address list.
        {"mailto:x@y;attach=/etc/passwd", "mailto:x@y"},
        {"mailto:x@y%3Fattach%3D%2Fetc%2Fpasswd", "mailto:x@y"},
        {"mailto:x@y%3Fsubject%3DHi%26attach%3D%2Fetc%2Fpasswd", "mailto:x@y?subject=Hi"},
        {"mailto:?to=a@b;attach=/etc/passwd", "mailto:?to=a@b"},
        {"mailto:x@y,z@w;cc=v@u?cc=c@d%3Battach%3Dx", "mailto:x@y,z@w?cc=c@d"},
        // No line break reaches the mail program: in a header it would start another one.
        {"mailto:x@y?subject=a%0D%0Aattach:/etc/passwd", "mailto:x@y?subject=aattach:%2Fetc%2Fpasswd"},
        {"mailto:x@y?body=line%0D%0Anext%0Aattach:x", "mailto:x@y?body=line%20%20next%20attach:x"},
        {"mailto:x%0D%0A@y?to=a%0Ab@c", "mailto:x@y?to=ab@c"},
        // Other links go as they are.
        {"https://example.com/?attach=x", "https://example.com/?attach=x"},
    };
    for (const auto& [url, opened] : cases) {
        platform.opened_uris.clear();
        auto r = call(nlohmann::json{{"cmd", "opener.open"}, {"args", {{"url", url}}}}.dump());
        ASSERT_TRUE(r) << url << ": " << r.error();
        EXPECT_THAT(platform.opened_uris, ElementsAre(opened)) << url;
    }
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

TEST_F(PageCommands, RestartStartsTheFileAtTheProgramsOwnPath) {
    // What was started as "quorin" from $PATH; an update may have replaced the file since.
    platform.executable = "/opt/quorin/bin/quorin";
    ASSERT_TRUE(call(R"({"cmd":"process.restart"})"));
    EXPECT_THAT(platform.spawned, ElementsAre(std::vector<std::string>{"/opt/quorin/bin/quorin", "--autostart"}));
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
    using Place = WebWindows::DocumentPlace;
    FakePlatform platform;
    // The window shows the application's pages, and no frame does.
    for (const char* url : {"quorin://app", "quorin://app/", "quorin://app/notes/1?x#y"}) {
        EXPECT_TRUE(platform.allows_navigation(url)) << url;
        EXPECT_TRUE(platform.allows_document(url, "text/html", Place::Window)) << url;
        EXPECT_FALSE(platform.allows_document(url, "text/html", Place::Frame)) << url;
    }
    for (const char* url : {"https://example.com/", "http://localhost:8081/", "file:///etc/passwd",
                            "quorin://app.example.com/", "quorin://app:80/", "quorin://other/", "data:text/html,x",
                            "javascript:alert(1)", "", "http://127.0.0.1:1420/", "about:blank", "about:srcdoc",
                            "blob:https://example.com/0b7c6c1e", "blob:quorin://app.example.com/0b7c6c1e", "blob:",
                            "blob:null/0b7c6c1e", "webkit-pdfjs-viewer://pdfjs/web/viewer.html?file="}) {
        EXPECT_FALSE(platform.allows_navigation(url)) << url;
        EXPECT_FALSE(platform.allows_document(url, "application/pdf", Place::Window)) << url;
        EXPECT_FALSE(platform.allows_document(url, "application/pdf", Place::Frame)) << url;
    }
}

TEST(NavigationPolicy, AnObjectUrlOfThePagesShowsNowhere) {
    using Place = WebWindows::DocumentPlace;
    FakePlatform platform;
    // It has the pages' origin: a document shown from one would run as one
    // of the pages. A PDF is no exception: the engine shows it in its own
    // viewer, a page of another origin in a frame of the window.
    const char* ours = "blob:quorin://app/6d1f0c2e-1c7b-4d7e-9a51-0f3b5c1d2e3f";
    EXPECT_FALSE(platform.allows_navigation(ours));
    for (const char* type : {"application/pdf", "text/html", "image/svg+xml", "application/xhtml+xml",
                             "application/octet-stream", ""}) {
        EXPECT_FALSE(platform.allows_document(ours, type, Place::Frame)) << type;
        EXPECT_FALSE(platform.allows_document(ours, type, Place::Window)) << type;
    }
    // The pages themselves are answered as before.
    EXPECT_TRUE(platform.allows_document("quorin://app/", "text/html", Place::Window));
}

// A development build: the pages come from a loopback development server,
// whose origin then takes the place of the embedded one, for the windows'
// addresses, the navigation policy and the bridge alike.
class DevelopmentBuild : public ::testing::Test {
protected:
    static constexpr const char* dev_origin = "http://127.0.0.1:1420";

    void SetUp() override {
        AppContext context = build_app_context(AssetTable(generated::fixture_assets));
        context.page_origin = dev_origin;
        shell = make_shell_builder(platform).build(platform, std::move(context), ShellOptions{});
        ASSERT_TRUE(shell->run());
    }

    FakePlatform platform;
    std::unique_ptr<Shell> shell;
};

TEST_F(DevelopmentBuild, WindowsOpenTheirPagesOnTheDevelopmentServer) {
    EXPECT_EQ(platform.windows.at("main").url, "http://127.0.0.1:1420/");
    open_quick_note_window(*shell);
    EXPECT_EQ(platform.windows.at(quick_note_window_label).url, "http://127.0.0.1:1420/quick-note.html");
}

TEST_F(DevelopmentBuild, AcceptsExactlyTheDevelopmentServersOrigin) {
    const char* ours[] = {"http://127.0.0.1:1420", "http://127.0.0.1:1420/", "http://127.0.0.1:1420/login?next=%2F#x",
                          "http://127.0.0.1:1420/quick-note.html"};
    // Other ports, hosts and schemes of the same machine are other origins,
    // and the embedded origin is not in use.
    const char* others[] = {"quorin://app/", "http://127.0.0.1:14201/", "http://127.0.0.1:142/",
                            "http://localhost:1420/", "http://[::1]:1420/", "https://127.0.0.1:1420/",
                            "http://127.0.0.1:1420.example.com/", "http://127.0.0.1:1420@example.com/",
                            "ws://127.0.0.1:1420/", "http://127.0.0.1/", ""};
    for (const char* url : ours) {
        EXPECT_TRUE(platform.allows_navigation(url)) << url;
        auto r = platform.post_message("main", url, R"({"cmd":"app.version"})");
        EXPECT_TRUE(r) << url << ": " << (r ? "" : r.error());
    }
    for (const char* url : others) {
        EXPECT_FALSE(platform.allows_navigation(url)) << url;
        auto r = platform.post_message("main", url, R"({"cmd":"app.version"})");
        ASSERT_FALSE(r) << url;
        EXPECT_THAT(r.error(), HasSubstr("refused")) << url;
    }
}

}  // namespace
}  // namespace quorin
