#pragma once
// The asset table generated from the web build (dist/) at build time.

#include "assets/assetTable.h"

namespace quorin::generated {
extern const AssetTableData app_assets;
}
