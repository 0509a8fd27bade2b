#pragma once
// Everything the shell knows about the application before its event loop
// starts. Built once at start-up from compiled-in constants, then only read.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/assetTable.h"
#include "config/permissionSet.h"
#include "config/windowRecord.h"

namespace quorin {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;        // names the per-user folders
    std::string package_name;
    std::string package_description;
    std::string build_package_name;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // with {{target}} and {{current_version}}
    std::string public_key;              // base64 of a minisign public-key file
};

/** 32 x 32 pixels, 8-bit RGBA, row by row. */
struct WindowIcon {
    static constexpr int size = 32;
    std::span<const std::uint8_t> rgba;
};

struct BuildSettings {
    std::string default_server_origin;
    std::string hosted_mcp_origin;
};

struct AppContext {
    AppIdentity identity;
    std::vector<WindowRecord> windows;   // the configured windows ("main")
    UpdaterSettings updater;
    BuildSettings build;
    WindowIcon default_window_icon;
    PermissionSet permissions;
    AssetTable assets;
    /** Where the windows' pages come from, and the only origin that may use the bridge. */
    std::string page_origin;
    /** Sent with every embedded file; empty: none. */
    std::string content_security_policy;
};

/** The compiled-in permission set of the two windows. */
PermissionSet app_permission_set();

/** Builds the context around the embedded asset table. Only allocates. */
AppContext build_app_context(AssetTable assets);

}  // namespace quorin
