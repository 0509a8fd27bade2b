#include <gtest/gtest.h>

#include <string>

#include "config/appContext.h"
#include "fixtureTables.h"

namespace quorin {
namespace {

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
    ASSERT_EQ(context.updater.endpoints.size(), 1u);
    const std::string& endpoint = context.updater.endpoints.front();
    EXPECT_TRUE(endpoint.starts_with(context.build.default_server_origin + "/api/app-releases/")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/{{target}}/{{current_version}}")) << endpoint;

    ASSERT_EQ(context.updater.public_key.size(), 152u);
    std::string file = base64_decode(context.updater.public_key);
    EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
    EXPECT_TRUE(file.find("\nRW") != std::string::npos) << file;  // an Ed25519 key line
}

TEST(AppContext, DefaultWindowIconIsTheOrangeSquareWithTheWhitePencil) {
    AppContext context = build_app_context(AssetTable(generated::fixture_assets));
    auto rgba = context.default_window_icon.rgba;
    ASSERT_EQ(rgba.size(), 4096u);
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
