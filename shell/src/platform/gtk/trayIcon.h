#pragma once
// The tray icon with its menu. Where the desktop runs a StatusNotifier host
// the icon is a StatusNotifierItem on the session bus with its menu served
// over com.canonical.dbusmenu: the host shows the menu on a right click and
// calls Activate on a left click. Where only an XEmbed tray area exists it
// is a GtkStatusIcon. With neither, the item stays on the bus and registers
// as soon as a StatusNotifier watcher appears.

#include <string>
#include <vector>

#include "platform/tray.h"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;
typedef struct _DbusmenuServer DbusmenuServer;

namespace quorin {

class TrayIcon {
public:
    TrayIcon(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    /**
     * Shows the icon where the desktop can. `on_status` hears once whether it
     * is shown, when the session bus has answered.
     */
    void start(TrayStatusHandler on_status);

private:
    friend struct TrayCallbacks;
    bool export_item();
    /** With the bus's answers in: shows the icon the desktop can show. */
    void finish_start(bool exported, bool host_running);
    bool xembed_tray_exists() const;
    void show_status_icon();
    void popup_menu(int x, int y);

    TrayLayout layout_;
    std::vector<std::uint8_t> icon_;  // owned copy of layout_.icon_rgba
    TrayMenuHandler on_menu_;
    TrayIconHandler on_icon_;
    TrayStatusHandler on_status_;
    GCancellable* cancellable_ = nullptr;  // cancelled when the tray goes, with the bus's answers still to come
    std::string bus_name_;
    GDBusConnection* bus_ = nullptr;
    unsigned object_id_ = 0;
    bool name_requested_ = false;
    unsigned watch_id_ = 0;
    DbusmenuServer* menu_server_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkStatusIcon* status_icon_ = nullptr;
};

/** True when this process can reach a session bus without starting one. */
bool session_bus_configured();

}  // namespace quorin
