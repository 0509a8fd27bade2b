/*
 * Checks how serve_asset turns a request path into a file, a content type and headers, and how
 * percent_decode_lossy treats bad input. A table of cases runs against the fixture assets, where a
 * path that matches nothing still gets the start page with status 200. Two hand-made tables, one
 * with a corrupt start page and one empty, then show when the answer becomes 500.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/assetService.h"
#include "fixtureTables.h"

namespace quorin {
namespace {

using testing::fixture_file;

constexpr std::string_view origin = "quorin://app";

std::string header(const AssetResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return "<none>";
}

struct Case {
    std::string path;
    std::string served_file;   // which fixture file answers
    std::string content_type;
};

// GoogleTest finds this by its name and argument types and prints failing cases with it. Paths
// over 40 characters are cut, which keeps long_path's 200,001 out of the output.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.path.substr(0, 40) << (c.path.size() > 40 ? "...\"" : "\""); }

class ServeFixture : public ::testing::TestWithParam<Case> {};

TEST_P(ServeFixture, AnswersWithTheRightFileAndType) {
    const Case& c = GetParam();
    AssetTable table(generated::fixture_assets);
    AssetResponse r = serve_asset(table, c.path, origin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, fixture_file(c.served_file)) << "path " << c.path;
    EXPECT_EQ(r.content_type, c.content_type) << "path " << c.path;
    EXPECT_EQ(header(r, "Content-Type"), c.content_type);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), origin);
    // serve_asset adds no policy of its own.
    EXPECT_EQ(header(r, "Content-Security-Policy"), "<none>");
}

const std::string long_path = "/" + std::string(200'000, 'a');

// Each case gives the path asked for, the file that must answer and its type. "/sub" shows the
// order of the fallbacks: neither "/sub" nor "/sub.html" is a key, so "/sub/index.html" answers,
// and only when that fails too does the start page. A missing script therefore gets HTML with
// status 200, not an error. "/caf%C3%A9.html" decodes to a key of the table, while "/caf%E9.html"
// holds a byte that is not valid UTF-8 and ends at the start page.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeFixture,
    ::testing::Values(
        // The start page, directly and as every in-app route.
        Case{"", "/index.html", "text/html"}, Case{"/", "/index.html", "text/html"},
        Case{"/index.html", "/index.html", "text/html"}, Case{"/notes/6f1c2a", "/index.html", "text/html"},
        Case{"/notes/6f1c2a/", "/index.html", "text/html"}, Case{"/settings/", "/index.html", "text/html"},
        Case{"/public/tok123", "/index.html", "text/html"},
        // Keys are case-sensitive: the final fallback answers.
        Case{"/Index.html", "/index.html", "text/html"},
        // The fallbacks in order: ".html", then "/index.html".
        Case{"/quick-note", "/quick-note.html", "text/html"}, Case{"/sub", "/sub/index.html", "text/html"},
        Case{"/sub/", "/sub/index.html", "text/html"},
        Case{"/assets/missing-00000000.js", "/index.html", "text/html"},
        // Types by signature, by extension, and the ".md" default.
        Case{"/assets/index-abc12345.js", "/assets/index-abc12345.js", "text/javascript"},
        Case{"/assets/index-abc12345.css", "/assets/index-abc12345.css", "text/css"},
        Case{"/notes_icon.png", "/notes_icon.png", "image/png"},
        Case{"/assets/font.woff", "/assets/font.woff", "application/font-woff"},
        Case{"/assets/font.woff2", "/assets/font.woff2", "application/font-woff"},
        Case{"/assets/font.ttf", "/assets/font.ttf", "application/font-sfnt"},
        Case{"/assets/font.eot", "/assets/font.eot", "application/octet-stream"},
        Case{"/assets/icons.svg", "/assets/icons.svg", "image/svg+xml"},
        Case{"/THIRD_PARTY_LICENSES.md", "/THIRD_PARTY_LICENSES.md", "text/html"},
        Case{"/data.json", "/data.json", "application/json"}, Case{"/notes.txt", "/notes.txt", "text/plain"},
        // Percent-encoding finds the decoded key; broken encodings find nothing.
        Case{"/%61ssets/index-abc12345.js", "/assets/index-abc12345.js", "text/javascript"},
        Case{"/caf%C3%A9.html", "/caf\xC3\xA9.html", "text/html"}, Case{"/caf%E9.html", "/index.html", "text/html"},
        Case{"/%zz", "/index.html", "text/html"}, Case{"/%", "/index.html", "text/html"},
        Case{"/%4", "/index.html", "text/html"}, Case{"/%FF%FE", "/index.html", "text/html"},
        // Hostile paths stay inside the table.
        Case{"/../../etc/passwd", "/index.html", "text/html"},
        Case{"/assets/..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},
        Case{"/index.html%00.png", "/index.html", "text/html"}, Case{long_path, "/index.html", "text/html"}));

TEST(PercentDecode, ReplacesInvalidUtf8AndKeepsTheRest) {
    EXPECT_EQ(percent_decode_lossy("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode_lossy("/%F0%9F%98%80"), "/\xF0\x9F\x98\x80");
    // E9 opens a three-byte sequence that never follows, so each one becomes U+FFFD, written EF BF
    // BD, and the t between them survives.
    EXPECT_EQ(percent_decode_lossy("/%E9t%E9"), "/\xEF\xBF\xBDt\xEF\xBF\xBD");
    // The three bytes together give one replacement character, not three.
    EXPECT_EQ(percent_decode_lossy("/%ED%A0%80"), "/\xEF\xBF\xBD");  // a surrogate is not UTF-8
    // A percent sign without two hex digits after it stays as it is.
    EXPECT_EQ(percent_decode_lossy("/100%"), "/100%");
    // The length is passed because a plain literal would end at the zero byte; all four bytes must
    // come through.
    EXPECT_EQ(percent_decode_lossy(std::string_view("/a\0b", 4)), std::string("/a\0b", 4));
}

// Hand-made tables of one entry: with one slot the seed does not matter.
const std::uint32_t one_seed[] = {1};

// "/notes/1" is no key of this table, so the lookup falls back to "/index.html", its one record,
// whose five bytes do not decompress. The body must name that file.
TEST(ServeBroken, AnswersFiveHundredWhenNothingDecompresses) {
    static const unsigned char garbage[] = {0xde, 0xad, 0xbe, 0xef, 0x00};
    static const AssetRecord corrupt[] = {{"/index.html", 0, sizeof garbage, 100}};
    const AssetTableData data{corrupt, 1, one_seed, 1, garbage, nullptr, 0};
    AssetResponse r = serve_asset(AssetTable(data), "/notes/1", origin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), origin);
    EXPECT_NE(std::string(r.body.begin(), r.body.end()).find("/index.html"), std::string::npos);
}

// Even the last fallback finds nothing here, and the table's pointers are null with counts of
// zero. The error answer must still carry its type and the allowed origin.
TEST(ServeBroken, AnswersFiveHundredWithoutAStartPage) {
    const AssetTableData empty{nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
    AssetResponse r = serve_asset(AssetTable(empty), "/", "quorin://app");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quorin://app");
}

}  // namespace
}  // namespace quorin
