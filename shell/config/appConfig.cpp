// The application's compiled-in configuration: identity, the main window,
// the updater's release check and key, the default window icon and the
// permission set (config/permissions.cpp).

#include "buildSettings.h"
#include "config/appContext.h"
#include "config/appOrigin.h"
#include "config/embeddedFiles.h"

namespace quorin {
namespace {

AppIdentity identity() {
    return AppIdentity{
        .product_name = "Quorin",
        .version = build_settings::app_version,  // "0.1.9"
        .identifier = "com.quorin.desktop",
        .package_name = "Quorin",
        .package_description = "Quorin Desktop App",
        .build_package_name = "quorin-desktop",
    };
}

WindowRecord main_window() {
    WindowRecord w;
    w.label = "main";
    w.create = true;
    w.url = "index.html";
    w.drag_drop_enabled = false;
    w.center = true;
    w.width = 1200;
    w.height = 800;
    w.min_width = 800;
    w.min_height = 600;
    w.resizable = w.maximizable = w.minimizable = w.closable = true;
    w.title = "Quorin";
    w.focus = w.focusable = true;
    w.visible = true;
    w.decorations = true;
    w.incognito = false;
    w.zoom_hotkeys_enabled = false;
    return w;
}

UpdaterSettings updater() {
    // Updates always come from the default server, whatever server the
    // user chose for the notes.
    return UpdaterSettings{
        .endpoints = {std::string(build_settings::default_server_origin) +
                      "/api/app-releases/quorin-desktop/{{target}}/{{current_version}}"},
        .public_key = build_settings::updater_public_key,
    };
}

}  // namespace

AppContext build_app_context(AssetTable assets) {
    return AppContext{
        .identity = identity(),
        .windows = {main_window()},
        .updater = updater(),
        .build = {build_settings::default_server_origin, build_settings::hosted_mcp_origin},
        .default_window_icon = {window_icon_rgba()},
        .permissions = app_permission_set(),
        .assets = assets,
        .page_origin = *build_settings::dev_server_origin ? std::string(build_settings::dev_server_origin)
                                                          : std::string(app_origin),
    };
}

}  // namespace quorin
