// The application's compiled-in configuration: identity, the main window,
// the updater's release check and key, the default window icon and the
// permission set (buildInputs/permissions.cpp).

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
    w.background_color = page_background_color;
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

// What the pages may load and run. Scripts come from the embedded files
// only (no inline script, no handler attributes, no eval): markup that slips
// into a page through a note or a server's answer cannot reach the shell's
// bridge. The notes server is the user's choice at run time, so its API,
// images and media are allowed by scheme; pasted images arrive as data: and
// blob: addresses that the page reads. Styles may be inline: the UI
// library, formulas and diagrams write their own. The pages use no frames
// (a PDF preview is drawn by the page itself); WebKit does not apply
// frame-ancestors to this scheme's answers, and the navigation policy keeps
// every frame empty too (WebWindows::allows_document).
constexpr const char* content_security_policy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; "
    "media-src 'self' data: blob: http: https:; "
    "font-src 'self' data:; "
    "connect-src 'self' data: blob: http: https:; "
    "worker-src 'self'; "
    "frame-src 'none'; "
    "object-src 'none'; "
    "base-uri 'none'; "
    "form-action 'none'; "
    "frame-ancestors 'none'";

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
        .content_security_policy = content_security_policy,
    };
}

}  // namespace quorin
