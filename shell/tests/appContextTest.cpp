/*
 * Checks what build_app_context puts together from the fixture assets: the updater's endpoint and
 * public key, the content security policy and the default window icon. The policy is first taken
 * apart and checked directive by directive, then a shell is run on a fake platform to see that its
 * asset answers carry the same text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "config/appContext.h"
#include "fake/fakePlatform.h"
#include "fixtureTables.h"
#include "app/run.h"
#include "updater/minisign.h"

namespace quorin {
namespace {

// Collects six bits per character and emits a byte once eight are there. "RW" is 17 and 22, so
// value is 1110 with 12 bits; shifting out the 4 spare bits gives 69, the letter E, and those 4
// bits begin the next byte. Older bits may overflow out of value, as only the lowest are read.
// Padding ends the input.
std::string base64_decode(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0, value = 0;
    for (char c : in) {
        if (c == '=') break;
        value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
        if ((bits += 6) >= 8) out += static_cast<char>((value >> (bits -= 8)) & 0xFF);
    }
    return out;
}

TEST(AppContext, UpdaterChecksTheDefaultServerWithAMinisignKey) {
    AppContext context = build_app_context(AssetTable(generated::fixture_assets));
    // Asserted, not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(context.updater.endpoints.size(), 1u);
    const std::string& endpoint = context.updater.endpoints.front();
    EXPECT_TRUE(endpoint.starts_with(context.build.default_server_origin + "/api/app-releases/")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/{{target}}/{{current_version}}")) << endpoint;

    // The key is a whole minisign key file in base64 once more: 152 characters are 38 groups of
    // four, which hold 112 to 114 bytes.
    ASSERT_EQ(context.updater.public_key.size(), 152u);
    std::string file = base64_decode(context.updater.public_key);
    EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
    // The search includes the line break, so the key has to begin a line after the comment.
    EXPECT_TRUE(file.find("\nRW") != std::string::npos) << file;  // an Ed25519 key line
    auto key = parse_minisign_public_key(context.updater.public_key);
    EXPECT_TRUE(key) << key.error();
}

// The rules every embedded file is served with: the pages run only their
// own script files, so markup injected into a page (a note, a server's
// answer) runs nothing and cannot reach the shell.
TEST(AppContext, PagesRunOnlyTheirOwnScriptFilesAndAreFramedByNoOne) {
    AppContext context = build_app_context(AssetTable(generated::fixture_assets));
    std::map<std::string, std::string> directives;
    std::istringstream policy(context.content_security_policy);
    // Splits at semicolons, then takes the first word as the name and joins the others with single
    // spaces: "script-src 'self'" becomes the key script-src with the value 'self'.
    for (std::string item; std::getline(policy, item, ';');) {
        std::istringstream words(item);
        std::string name, rest, word;
        words >> name;
        while (words >> word) rest += (rest.empty() ? "" : " ") + word;
        // Browsers heed only the first of two equal directives, while the map would keep the last,
        // so the checks below could read the wrong one.
        EXPECT_FALSE(directives.contains(name)) << name << " twice";
        directives[name] = rest;
    }
    // A directive missing from the policy reads as an empty string here and fails the comparison.
    EXPECT_EQ(directives["script-src"], "'self'");
    EXPECT_EQ(directives["object-src"], "'none'");
    EXPECT_EQ(directives["base-uri"], "'none'");
    EXPECT_EQ(directives["frame-ancestors"], "'none'");
    // The pages use no frames: no frame may even start loading.
    EXPECT_EQ(directives["frame-src"], "'none'");
    EXPECT_EQ(directives["default-src"], "'self'");
    for (const auto& [name, sources] : directives) {
        EXPECT_EQ(sources.find("unsafe-eval"), std::string::npos) << name;
        EXPECT_EQ(sources.find('*'), std::string::npos) << name;
    }

    // With every answer of the shell, pages and the rest alike.
    FakePlatform platform;
    // The context moves into the shell, so the policy is read from shell->context() below.
    auto shell = make_shell_builder(platform).build(platform, std::move(context), ShellOptions{});
    ASSERT_TRUE(shell->run());
    for (const char* path : {"/", "/notes/1", "/quick-note.html", "/assets/index-abc12345.js"}) {
        AssetResponse r = platform.asset_handler({path, "quorin://app"});
        auto header = std::find_if(r.headers.begin(), r.headers.end(),
                                   [](const auto& h) { return h.first == "Content-Security-Policy"; });
        // Must stop here if the header is missing, as the next line reads through the iterator.
        ASSERT_NE(header, r.headers.end()) << path;
        EXPECT_EQ(header->second, shell->context().content_security_policy) << path;
    }
}

TEST(AppContext, DefaultWindowIconIsTheOrangeSquareWithTheWhitePencil) {
    AppContext context = build_app_context(AssetTable(generated::fixture_assets));
    auto rgba = context.default_window_icon.rgba;
    // 32 by 32 pixels of four bytes make 4096.
    ASSERT_EQ(rgba.size(), 4096u);
    // Rows come one after another from the top: pixel (6, 16) starts at byte (16 * 32 + 6) * 4 =
    // 2072.
    auto pixel = [&](int x, int y) { return &rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
    const std::uint8_t* centre_left = pixel(6, 16);  // orange background beside the pencil
    EXPECT_NEAR(centre_left[0], 241, 3);
    EXPECT_NEAR(centre_left[1], 90, 3);
    EXPECT_NEAR(centre_left[2], 36, 3);
    EXPECT_EQ(centre_left[3], 255);
    const std::uint8_t* centre = pixel(16, 16);  // on the pencil
    EXPECT_GT(centre[0], 240);
    EXPECT_GT(centre[1], 240);
    EXPECT_GT(centre[2], 240);
    EXPECT_LT(pixel(0, 0)[3], 128);  // the rounded corner is transparent
}

}  // namespace
}  // namespace quorin
