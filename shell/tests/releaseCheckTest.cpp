/*
 * Checks the rules by which an update is offered: strict reading and ordering of version numbers,
 * filling in the request address, reading the server's reply, which package addresses are
 * accepted, and whether a comment names the offered version. The tests hand plain text to free
 * functions, with a reply given as a status and a body, so no server is needed and no state passes
 * from one test to the next. Most rules are tables of input and expected result, with the input
 * added to the failure message so that a failing row can be found.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/releaseCheck.h"
#include "updater/semanticVersion.h"

namespace quorin {
namespace {

using ::testing::HasSubstr;

// Only neighbours are compared, so a new version must go in at its exact place. The pairs cover
// the less obvious rules: a number sorts before a word (alpha.1 < alpha.beta), numbers compare by
// value and not as text (beta.2 < beta.11, 0.1.9 < 0.1.10), and a pre-release sorts before its
// release (0.1.9-rc.1 < 0.1.9).
TEST(SemanticVersion, OrdersByTheRulesOfSemanticVersioning) {
    // Each is newer than the one before it.
    const char* ascending[] = {
        "0.1.9-alpha",      "0.1.9-alpha.1", "0.1.9-alpha.beta", "0.1.9-beta", "0.1.9-beta.2",
        "0.1.9-beta.11",    "0.1.9-rc.1",    "0.1.9",            "0.1.10",     "0.2.0-0",
        "0.2.0-0.3.7",      "0.2.0-x.7.z.92", "0.2.0",           "1.0.0",      "10.0.0",
    };
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        auto older = parse_semantic_version(ascending[i - 1]);
        auto newer = parse_semantic_version(ascending[i]);
        // Stops the test before the lines below dereference an empty result.
        ASSERT_TRUE(older && newer) << ascending[i - 1] << " / " << ascending[i];
        // Both directions are checked, since an ordering could get one operator right and the
        // other wrong.
        EXPECT_LT(*older, *newer) << ascending[i - 1] << " < " << ascending[i];
        EXPECT_GT(*newer, *older) << ascending[i] << " > " << ascending[i - 1];
    }
    // Build metadata never decides.
    EXPECT_EQ(*parse_semantic_version("0.2.0+build.1"), *parse_semantic_version("0.2.0+build.2"));
    EXPECT_EQ(*parse_semantic_version("0.2.0-rc.1+a"), *parse_semantic_version("0.2.0-rc.1"));
}

TEST(SemanticVersion, ReadsOnlyStrictVersions) {
    // The pre-release is split at its dots because its parts are compared one by one, while the
    // build metadata stays one text, dots included.
    auto v = parse_semantic_version("1.20.3-rc.1+exp.sha.5114f85");
    ASSERT_TRUE(v);
    EXPECT_EQ(std::tuple(v->major, v->minor, v->patch), std::tuple(1u, 20u, 3u));
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "exp.sha.5114f85");

    // Nothing is trimmed, completed or guessed: a leading space, a "v" or a missing part each
    // fail. A leading zero fails in a number of the version and in a numeric pre-release part
    // (1.2.3-01). The last entry is larger than 64 bits can hold (the largest value is
    // 18446744073709551615) and must fail rather than wrap round to a small number.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.x",
                             "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
    }
    EXPECT_TRUE(parse_semantic_version("1.2.3+001"));  // leading zeros are fine in build metadata
}

// Newer means strictly later in version order. Against 0.1.9, the offer 0.1.9+hotfix counts as
// equal because build metadata is ignored, and 0.1.9-rc.1 as older, but 0.2.0-rc.1 is offered
// although it is a pre-release.
TEST(ReleaseCheck, OffersOnlyANewerVersion) {
    struct Case {
        const char* offered;
        bool newer;
    } cases[] = {{"0.2.0", true}, {"0.1.10", true}, {"0.1.9", false}, {"0.1.9+hotfix", false},
                 {"0.1.8", false}, {"0.2.0-rc.1", true}, {"0.1.9-rc.1", false}};
    for (const auto& c : cases) {
        auto newer = is_newer_version(c.offered, "0.1.9");
        // The result's own truth says only that both versions could be read; the answer is in
        // value(). Testing the result alone would take "not newer" for "newer".
        ASSERT_TRUE(newer) << c.offered;
        EXPECT_EQ(newer.value(), c.newer) << c.offered;
    }
    EXPECT_THAT(is_newer_version("latest", "0.1.9").error(), HasSubstr("\"latest\" is not a semantic version"));
}

// Both placeholders are written with double braces, and the rest of the address stays as it is.
TEST(ReleaseCheck, FillsInTargetAndVersion) {
    EXPECT_EQ(release_check_url("http://localhost:8081/api/app-releases/quorin-desktop/{{target}}/{{current_version}}",
                                "linux", "0.1.9"),
              "http://localhost:8081/api/app-releases/quorin-desktop/linux/0.1.9");
}

// Fixes the platform to linux for the tests below. There are three outcomes to tell apart: a
// failure, a success holding nothing (no update), and a success holding a release.
Result<std::optional<Release>> read(long status, const std::string& body) {
    return read_release_reply(status, body, "linux");
}

TEST(ReleaseCheck, NoContentMeansNoUpdateAndOtherFailuresFail) {
    auto none = read(204, "");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none.value());
    // The body is a complete release, so only the status can make these fail. A redirect (301) and
    // an interim status (100) count as failures like the rest.
    for (long status : {500, 503, 404, 401, 301, 100}) {
        auto r = read(status, R"({"version":"0.2.0","url":"https://x/p","signature":"s"})");
        ASSERT_FALSE(r) << status;
        EXPECT_EQ(r.error(), "the release server answered HTTP " + std::to_string(status));
    }
}

TEST(ReleaseCheck, ReadsTheReleaseForThisPlatform) {
    // The rows cover where each value is taken from: "name" serves when "version" is absent, the
    // entry for this platform wins over the top-level url, and the top-level url serves when
    // "platforms" has no entry for linux.
    struct Case {
        const char* what;
        const char* body;
        const char* version;
        const char* url;
    } cases[] = {
        {"top level", R"({"version":"0.2.0","notes":"Fixes","pub_date":"2025-01-02T03:04:05Z",
                          "url":"https://u/top","signature":"sig"})",
         "0.2.0", "https://u/top"},
        {"name for version", R"({"name":"0.2.1","url":"https://u/top","signature":"sig"})", "0.2.1", "https://u/top"},
        {"platform entry first", R"({"version":"0.2.0","url":"https://u/top","signature":"sig",
                                     "platforms":{"darwin":{"url":"https://u/mac","signature":"m"},
                                                  "linux":{"url":"https://u/linux","signature":"l"}}})",
         "0.2.0", "https://u/linux"},
        {"no entry for this platform", R"({"version":"0.2.0","url":"http://127.0.0.1:8081/top","signature":"sig",
                                           "platforms":{"darwin":{"url":"https://u/mac","signature":"m"}}})",
         "0.2.0", "http://127.0.0.1:8081/top"},
    };
    for (const auto& c : cases) {
        auto r = read(200, c.body);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        // The outer check says the reply was readable, this one that it held a release; the lines
        // below need both.
        ASSERT_TRUE(r.value()) << c.what;
        EXPECT_EQ(r.value()->version, c.version) << c.what;
        EXPECT_EQ(r.value()->url, c.url) << c.what;
        EXPECT_FALSE(r.value()->signature.empty()) << c.what;
    }
    // The rows are picked by position: the first has notes and a date, the second has neither. A
    // row put in before them would change what is checked here.
    auto full = read(200, cases[0].body).value();
    EXPECT_EQ(full->notes, "Fixes");
    EXPECT_EQ(full->pub_date, "2025-01-02T03:04:05Z");
    EXPECT_EQ(full->signature, "sig");
    auto bare = read(200, cases[1].body).value();
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->pub_date);
}

TEST(ReleaseCheck, AnUnusableReleaseFailsTheCheck) {
    // A value of the wrong type counts as missing (version 2 is a number, not text), and so does
    // an empty signature. A linux entry without a signature fails, and an entry for darwin alone
    // gives linux no package. The error is matched by a part of its text, so the wording around it
    // may change.
    struct Case {
        const char* body;
        const char* error;
    } cases[] = {
        {"<html>", "not a JSON object"},
        {R"(["0.2.0"])", "not a JSON object"},
        {R"({"url":"https://u/p","signature":"s"})", "names no version"},
        {R"({"version":2,"url":"https://u/p","signature":"s"})", "names no version"},
        {R"({"version":"0.2.0","signature":"s"})", "no package for linux"},
        {R"({"version":"0.2.0","url":"https://u/p"})", "no signature"},
        {R"({"version":"0.2.0","url":"https://u/p","signature":""})", "no signature"},
        {R"({"version":"0.2.0","platforms":{"linux":{"url":"https://u/p"}}})", "no signature"},
        {R"({"version":"0.2.0","platforms":{"darwin":{"url":"https://u/p","signature":"s"}}})",
         "no package for linux"},
        {R"({"version":"0.2.0","url":"file:///etc/passwd","signature":"s"})", "not at an https address"},
        {R"({"version":"0.2.0","url":"http://releases.example/p","signature":"s"})", "not at an https address"},
    };
    for (const auto& c : cases) {
        auto r = read(200, c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_THAT(r.error(), HasSubstr(c.error)) << c.body;
    }
}

TEST(ReleaseCheck, PlainHttpPackagesComeOnlyFromThisMachine) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://releases.example/quorin", true},
        {"http://localhost:8081/p", true},
        {"http://LocalHost/p", true},
        {"http://127.0.0.1/p", true},
        {"http://127.8.9.10:9/p?x=1", true},
        {"http://[::1]:8081/p", true},
        {"http://user@127.0.0.1/p", true},
        {"http://releases.example/p", false},
        {"http://127.0.0.1.evil.example/p", false},
        {"http://localhost.evil.example/p", false},
        {"http://evil.example/127.0.0.1", false},
        {"http://127.0.0.1@evil.example/p", false},
        {"http://128.0.0.1/p", false},
        {"http://127.0.0.256/p", false},
        {"http://[::2]/p", false},
        {"http://[::1]evil/p", false},
        {"http://10.0.0.1/p", false},
        {"ftp://127.0.0.1/p", false},
        {"https://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_package_url(c.url), c.allowed) << c.url;
}

// The comment is split into words at spaces and tabs, and one word must equal the version exactly.
// Looking for the text anywhere would find 0.2.0 inside 10.2.0. Build metadata counts here, unlike
// in the ordering: 0.2.0+build does not name 0.2.0. An empty version is never named, not even by
// an empty comment.
TEST(ReleaseCheck, TheTrustedCommentMustNameTheOfferedVersionAsAWord) {
    const struct {
        const char* comment;
        const char* version;
        bool names;
    } cases[] = {
        {"quorin 0.2.0 linux", "0.2.0", true},
        {"quorin 0.2.0 for linux (legacy)", "0.2.0", true},
        {"0.2.0", "0.2.0", true},
        {"quorin\t0.2.0-rc.1\tlinux", "0.2.0-rc.1", true},
        {"quorin 0.2.0 linux", "9.9.9", false},
        {"quorin 10.2.0 linux", "0.2.0", false},
        {"quorin 0.2.01 linux", "0.2.0", false},
        {"quorin 0.2.0-rc.1 linux", "0.2.0", false},
        {"quorin 0.2.0 linux", "0.2", false},
        {"quorin 0.2.0+build linux", "0.2.0", false},
        {"quorin v0.2.0 linux", "0.2.0", false},
        {"timestamp:1700000000\tfile:quorin", "0.2.0", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trusted_comment_names_version(c.comment, c.version), c.names) << c.comment << " / " << c.version;
    }
}

}  // namespace
}  // namespace quorin
