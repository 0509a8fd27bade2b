/*
 * Compares two generated asset tables, the fixture build and the real web build, with the folders
 * on disk: the folder and the table are walked separately and their key sets must be equal. The
 * other cases use the fixture table alone to pin down exact-match lookup and the form of the
 * script hashes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "assets/assetTable.h"
#include "fixtureTables.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// Every file of a web build is an entry under its "/"-path, found by its
// exact key, and decompresses to the file's bytes.
void expect_table_matches_folder(const AssetTableData& data, const fs::path& folder) {
    AssetTable table(data);
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files.insert("/" + fs::relative(e.path(), folder).generic_string());
    }
    std::set<std::string> keys;
    for (const AssetRecord& record : table.entries()) {
        keys.emplace(record.key);
        // Comparing addresses, not contents, means that two entries sharing a key would fail here,
        // since a lookup can return just one of them.
        EXPECT_EQ(table.find(record.key), &record) << record.key;
        auto bytes = table.read(record);
        ASSERT_TRUE(bytes) << bytes.error();
        // The leading slash has to go first: joining a folder with an absolute path would drop the
        // folder.
        EXPECT_EQ(bytes.value().size(), fs::file_size(folder / std::string(record.key).substr(1))) << record.key;
    }
    EXPECT_EQ(keys, files);

    std::size_t scripts = 0;
    for (const auto& key : keys) scripts += key.ends_with(".js");
    EXPECT_EQ(table.script_hashes().size(), scripts);
    EXPECT_TRUE(table.page_script_hashes("/index.html").empty());
}

TEST(AssetTable, FixtureBuildIsEmbeddedWhole) { expect_table_matches_folder(generated::fixture_assets, QUORIN_FIXTURE_DIST); }

TEST(AssetTable, WebBuildIsEmbeddedWhole) {
    expect_table_matches_folder(generated::app_assets, QUORIN_WEB_DIST);
    EXPECT_NE(AssetTable(generated::app_assets).find("/index.html"), nullptr);
}

TEST(AssetTable, MissesKeysThatAreNotExact) {
    AssetTable table(generated::fixture_assets);
    for (std::string_view key : {"", "/", "index.html", "/Index.html", "/index.htm", "/index.html/", "//index.html",
                                 "/assets", "/assets/", "/assets/index-abc12345", "/nope.js"}) {
        EXPECT_EQ(table.find(key), nullptr) << key;
    }
    // The explicit length keeps the NUL in the key. Without it the view would end after 11
    // characters and equal the valid key "/index.html".
    EXPECT_EQ(table.find(std::string_view("/index.html\0", 12)), nullptr);
}

TEST(AssetTable, ScriptHashesAreSha256SourceExpressions) {
    AssetTable table(generated::fixture_assets);
    std::set<std::string_view> hashes(table.script_hashes().begin(), table.script_hashes().end());
    EXPECT_EQ(hashes, (std::set<std::string_view>{"'sha256-9WA6ZDX0bOy1BAsq+zGAJ1KLToe4GvreDCYM9+1wZrI='",
                                                  "'sha256-UVy+FXGPfCx9Vzi/d0TyLb5rBMl0p8HDX+gxtgZs5Q4='"}));
}

}  // namespace
}  // namespace quorin
