/*
 * Tests the updater from the page's side: messages go in as JSON commands, the fake platform
 * stands in for the network, and the replies, channel events and replaced executable are compared.
 * A check must come first, because its reply carries the handle ("rid") that a download has to
 * name. The download then reports progress through the page's channel, verifies the package
 * against the signature from the offer, and replaces the executable. HTTP requests are numbered
 * from zero in the order they were made, so after one check the first download is request 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake/fakePlatform.h"
#include "fixtureTables.h"
#include "app/run.h"
#include "updater/releaseCheck.h"
#include "updaterFixtures.h"

namespace quorin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using nlohmann::json;

constexpr const char* app_page = "quorin://app/";
constexpr const char* package_url = "https://releases.example/quorin-0.2.0";
constexpr const char* channel = "channel:test:1";

// The signature is that of the 0.2.0 package whatever version is passed, which lets a test offer a
// release under a version its package was not signed for.
json release_reply(const std::string& version = "0.2.0") {
    return {{"version", version},
            {"notes", "Faster sync"},
            {"pub_date", "2025-06-01T12:00:00Z"},
            {"platforms", {{"linux", {{"url", package_url}, {"signature", test::minisign_fixture("package.minisig")}}}}}};
}

// Leaves the start to each test, so that the key can be chosen before the shell is built.
class UpdaterShell : public ::testing::Test {
protected:
    void start(std::string key_setting) {
        AppContext context = build_app_context(AssetTable(generated::fixture_assets));
        context.updater.public_key = std::move(key_setting);
        // Copied now, because the context is moved into the shell below.
        origin = context.build.default_server_origin;
        ShellOptions options;
        options.args = {"/usr/bin/quorin", "--autostart"};
        platform.executable = "/usr/bin/quorin";
        shell = make_shell_builder(platform).build(platform, std::move(context), std::move(options));
        ASSERT_TRUE(shell->run());
        // Drops the calls made while starting, so that tests see only what the updater does.
        platform.calls.clear();
    }

    using Answer = std::shared_ptr<std::optional<Result<std::string>>>;
    // The shared slot is empty until the shell replies, and the callback holds its own share, so a
    // late reply still has somewhere to go. *answer tells whether a reply came; **answer is the
    // reply itself, a value or an error.
    Answer send(const json& message) {
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        platform.send_message("main", app_page, message.dump(), [answer](Result<std::string> r) { *answer = r; });
        return answer;
    }

    Result<std::string> check(long status, const std::string& body) {
        Answer answer = send({{"cmd", "updater.check"}});
        // Answers the newest request, so check() also works after earlier requests in the same
        // test.
        platform.answer_http(platform.http_calls.size() - 1, status, body);
        EXPECT_TRUE(*answer);
        return **answer;
    }

    /** Checks and gives the handle of the offered release. */
    std::int64_t offered_release() {
        auto offer = check(200, release_reply().dump());
        EXPECT_TRUE(offer) << offer.error();
        return json::parse(offer.value()).at("rid").get<std::int64_t>();
    }

    Answer download(std::int64_t rid) {
        return send({{"cmd", "updater.download_and_install"}, {"args", {{"rid", rid}, {"channel", channel}}}});
    }

    /** What the shell sent to the page's channel, in order. */
    std::vector<json> channel_messages() const {
        std::vector<json> messages;
        for (const auto& [window, script] : platform.scripts) {
            // Takes the argument list out of the script. "dispatch(" is 9 characters long, and the
            // length leaves out those 9 and the closing bracket, which must be the script's last
            // character. For "dispatch(1,2)", 13 characters with open at 0, this takes 3
            // characters from position 9: "1,2".
            std::size_t open = script.find("dispatch(");
            if (open == std::string::npos) continue;
            std::string arguments = script.substr(open + 9, script.size() - open - 10);
            // Square brackets turn the argument list into one JSON array, with the channel's name
            // first and the message second.
            json call = json::parse("[" + arguments + "]");
            EXPECT_EQ(window, "main");
            if (call.at(0) == channel) messages.push_back(call.at(1));
        }
        return messages;
    }

    FakePlatform platform;
    std::unique_ptr<Shell> shell;
    std::string origin;
    const std::string package = test::minisign_fixture("package");
};

class Updater : public UpdaterShell {
protected:
    void SetUp() override { start(test::fixture_key_setting()); }
};

TEST_F(Updater, AsksTheDefaultServerForThisPlatformAndVersion) {
    auto offer = check(200, release_reply().dump());
    ASSERT_EQ(platform.http_calls.size(), 1u);
    // The address ends with the platform and the version now running, not the one on offer.
    EXPECT_EQ(platform.http_calls[0].url, origin + "/api/app-releases/quorin-desktop/linux/0.1.9");
    ASSERT_TRUE(offer) << offer.error();
    json reply = json::parse(offer.value());
    EXPECT_TRUE(reply.at("rid").is_number_integer());
    EXPECT_EQ(reply.at("version"), "0.2.0");
    EXPECT_EQ(reply.at("currentVersion"), "0.1.9");
    EXPECT_EQ(reply.at("notes"), "Faster sync");
    EXPECT_EQ(reply.at("pubDate"), "2025-06-01T12:00:00Z");
}

TEST_F(Updater, OffersNothingWithoutANewerRelease) {
    // The reply is the JSON text "null", not an empty string. Status 204 needs no body at all.
    EXPECT_EQ(check(204, "").value(), "null");
    EXPECT_EQ(check(200, release_reply("0.1.9").dump()).value(), "null");
    // What follows "+" is build metadata, which does not count when versions are ordered, so this
    // equals the running 0.1.9.
    EXPECT_EQ(check(200, release_reply("0.1.9+rebuild").dump()).value(), "null");
    EXPECT_EQ(check(200, release_reply("0.1.8").dump()).value(), "null");
}

TEST_F(Updater, AFailedCheckSaysWhy) {
    EXPECT_EQ(check(503, "").error(), "Release check failed: the release server answered HTTP 503");
    json no_signature = release_reply();
    // An unsigned package is refused at the check already, before anything could be downloaded.
    no_signature["platforms"]["linux"].erase("signature");
    EXPECT_EQ(check(200, no_signature.dump()).error(), "Release check failed: the release's package has no signature");

    Answer answer = send({{"cmd", "updater.check"}});
    platform.fail_http(platform.http_calls.size() - 1, "Could not connect to server");
    EXPECT_EQ((*answer)->error(), "Release check failed: cannot reach the release server: Could not connect to server");
}

TEST_F(Updater, DownloadsVerifiesAndInstallsReportingProgressInOrder) {
    std::int64_t rid = offered_release();
    Answer answer = download(rid);
    // No reply yet: the page is answered only when the download has ended.
    EXPECT_FALSE(*answer);
    ASSERT_EQ(platform.http_calls.size(), 2u);
    EXPECT_EQ(platform.http_calls[1].url, package_url);
    // Delivers the body in pieces of 16 bytes with its length announced. The events expected below
    // are two full pieces and a rest of size - 32, so the test package must be 33 to 48 bytes
    // long.
    platform.answer_http(1, 200, package, true, 16);

    ASSERT_TRUE(*answer);
    ASSERT_TRUE(**answer) << (*answer)->error();
    EXPECT_EQ((*answer)->value(), "null");
    EXPECT_THAT(channel_messages(),
                ElementsAre(json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}},
                            json{{"event", "Progress"}, {"data", {{"chunkLength", 16}}}},
                            json{{"event", "Progress"}, {"data", {{"chunkLength", 16}}}},
                            json{{"event", "Progress"}, {"data", {{"chunkLength", package.size() - 32}}}},
                            json{{"event", "Finished"}, {"data", json::object()}}));
    ASSERT_EQ(platform.replaced.size(), 1u);
    EXPECT_EQ(std::string(platform.replaced[0].begin(), platform.replaced[0].end()), package);
}

TEST_F(Updater, StartedCarriesNoLengthWhenTheServerGaveNone) {
    Answer answer = download(offered_release());
    // The false withholds the length, so "Started" must carry an empty data object rather than a
    // zero or a guess.
    platform.answer_http(1, 200, package, false);
    ASSERT_TRUE(*answer && **answer);
    EXPECT_EQ(channel_messages().front(), (json{{"event", "Started"}, {"data", json::object()}}));
}

TEST_F(Updater, APackageThatDoesNotVerifyInstallsNothingAndTheOfferStands) {
    std::int64_t rid = offered_release();
    std::string tampered = package;
    // Flips one bit and keeps the length, so only the signature can tell this package from the
    // right one.
    tampered[10] ^= 1;
    Answer answer = download(rid);
    platform.answer_http(1, 200, tampered);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->error(), "Signature verification failed: the package does not match its signature");
    EXPECT_TRUE(platform.replaced.empty());
    EXPECT_THAT(platform.calls, ::testing::Not(::testing::Contains(HasSubstr("replace_executable"))));

    // The same release can still be installed once the right bytes arrive.
    Answer again = download(rid);
    platform.answer_http(2, 200, package);
    ASSERT_TRUE(*again && **again) << (*again)->error();
    EXPECT_EQ(platform.replaced.size(), 1u);
}

TEST_F(Updater, AFailedDownloadOrInstallRejectsWithTheCause) {
    std::int64_t rid = offered_release();
    Answer missing = download(rid);
    platform.answer_http(1, 404, R"({"error":"Not found"})");
    EXPECT_EQ((*missing)->error(), "Download failed: the server answered HTTP 404");
    EXPECT_TRUE(channel_messages().empty());  // an error page is no package

    Answer cut = download(rid);
    // Each attempt makes a new request with the same handle: 0 was the check, 1 the 404, 2 this
    // one, and 3 follows. A failure uses up neither the offer nor the right to try again.
    platform.fail_http(2, "Transferred a partial file");
    EXPECT_EQ((*cut)->error(), "Download failed: Transferred a partial file");

    // Here the download and its signature are good, and only writing the new executable fails.
    platform.replace_error = "cannot create a file in /usr/bin: Permission denied";
    Answer refused = download(rid);
    platform.answer_http(3, 200, package);
    EXPECT_EQ((*refused)->error(), "Install failed: cannot create a file in /usr/bin: Permission denied");
    EXPECT_TRUE(platform.replaced.empty());
}

TEST_F(Updater, InstallsOneUpdateAtATimeAndOnlyOneThatWasOffered) {
    std::int64_t rid = offered_release();
    Answer first = download(rid);
    Answer second = download(rid);
    // Refused at once, while the first download is still unanswered.
    ASSERT_TRUE(*second);
    EXPECT_EQ((*second)->error(), "An update is already being installed");
    platform.answer_http(1, 200, package);
    EXPECT_TRUE(**first);

    // A handle that no check gave out. Handles are numbers, so the next one up is well formed but
    // unknown.
    Answer unknown = download(rid + 1);
    EXPECT_EQ((*unknown)->error(), "No update with this handle: check for updates first");
    Answer no_channel = send({{"cmd", "updater.download_and_install"}, {"args", {{"rid", rid}}}});
    EXPECT_EQ((*no_channel)->error(),
              "invalid args `channel` for command `updater.download_and_install`: expected a string");
    // One check and one download: none of the three refused commands reached the network.
    EXPECT_EQ(platform.http_calls.size(), 2u);
}

TEST_F(Updater, AnOlderSignedBuildOfferedAsANewerVersionIsNotInstalled) {
    // The package is a real signed build, but of 0.2.0: offered as 9.9.9
    // it would be a downgrade from any version between the two.
    auto offer = check(200, release_reply("9.9.9").dump());
    // The check accepts the offer, because only the package's signature can show which build it
    // is.
    ASSERT_TRUE(offer) << offer.error();
    Answer answer = download(json::parse(offer.value()).at("rid").get<std::int64_t>());
    platform.answer_http(1, 200, package);
    ASSERT_TRUE(*answer);
    // The bytes do match their signature. The refusal rests on the signed trusted comment, which
    // names 0.2.0 where the offer said 9.9.9.
    EXPECT_EQ((*answer)->error(),
              "Signature verification failed: the signed package is not version 9.9.9 "
              "(its trusted comment is \"quorin 0.2.0 for linux\")");
    EXPECT_TRUE(platform.replaced.empty());
}

TEST_F(Updater, OversizedAnswersAreRefusedBeforeTheyAreHeldWhole) {
    std::string huge_reply = release_reply().dump();
    // Inserted before the closing brace, so the reply stays valid JSON and its size is the only
    // thing wrong with it.
    huge_reply.insert(huge_reply.size() - 1, ",\"padding\":\"" + std::string(max_release_reply_bytes, 'x') + "\"");
    Answer answer = send({{"cmd", "updater.check"}});
    // No length is announced, so the limit has to be applied to the bytes as they come in.
    platform.answer_http(0, 200, huge_reply, false);
    EXPECT_EQ((*answer)->error(), "Release check failed: the release server's answer is larger than 1 MiB");

    Answer download_answer = download(offered_release());
    // Only the status and length are given here, one byte over the limit. The download ends on
    // that alone, before a "Started" event. It is request 2, after the oversized check and the
    // good one.
    platform.announce_http(2, 200, max_package_bytes + 1);
    ASSERT_TRUE(*download_answer);
    EXPECT_EQ((*download_answer)->error(), "Download failed: the answer is larger than 512 MiB");
    EXPECT_TRUE(channel_messages().empty());
    EXPECT_TRUE(platform.replaced.empty());
}

TEST_F(Updater, APackageAtAPlainHttpAddressElsewhereIsNotOffered) {
    json reply = release_reply();
    reply["platforms"]["linux"]["url"] = "http://releases.example/quorin-0.2.0";
    EXPECT_THAT(check(200, reply.dump()).error(), HasSubstr("not at an https address"));
    // Plain http is accepted for the loopback address, where the traffic does not leave the
    // machine.
    reply["platforms"]["linux"]["url"] = "http://127.0.0.1:8081/quorin-0.2.0";
    EXPECT_TRUE(check(200, reply.dump()));
}

TEST_F(UpdaterShell, AnUnusableBuiltInKeyStopsEveryCheck) {
    // Valid base64, but the text inside has only the comment line and no key. The shell still
    // starts; the error appears when a check is asked for, and no request is made.
    start(test::base64("untrusted comment: nothing\n"));
    Answer answer = send({{"cmd", "updater.check"}});
    ASSERT_TRUE(*answer);
    EXPECT_THAT((*answer)->error(), HasSubstr("the updater's public key is unusable"));
    EXPECT_TRUE(platform.http_calls.empty());
}

}  // namespace
}  // namespace quorin
