#pragma once
// Asset tables for the tests: the fixture web build under fixtures/dist and
// the real web build, both made by the build's generator.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assetTable.h"

namespace quorin::generated {
extern const AssetTableData fixture_assets;
extern const AssetTableData app_assets;
}  // namespace quorin::generated

namespace quorin::testing {

inline std::vector<std::uint8_t> fixture_file(const std::string& relative_path) {
    std::ifstream in(std::string(QUORIN_FIXTURE_DIST) + relative_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    return {bytes.begin(), bytes.end()};
}

}  // namespace quorin::testing
