/*
 * Puts the program's icon and menu into the desktop's tray, either as a StatusNotifierItem on the
 * session bus or as a GtkStatusIcon in an XEmbed tray area. start() goes through bus_ready,
 * export_item and host_answered without blocking, and unless cancelled it ends in finish_start,
 * which picks one of the two and reports the outcome. finish_start may watch for the watcher only
 * after export_item has run, because registering sends the bus_name_ set there. The callbacks get
 * the TrayIcon as a bare pointer, so the destructor cancels pending calls and takes back the watch
 * and the exported object.
 */
#include "gtk/trayIcon.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "gtk/gtkPlatform.h"

namespace quorin {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
// Used twice: dbusmenu_server_new serves the menu at this path and the Menu property tells the
// host to look there, so both must use the same constant.
constexpr const char* menu_path = "/MenuBar";
// Serves both as the watcher's bus name and as the name of its interface.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description, so a method missing here, or called with
// other argument types, is refused before method_call runs. That is why ContextMenu can unpack its
// two integers unchecked. Scroll is accepted but gets only the empty reply.
constexpr const char* item_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The item's icon: ARGB32 pixels in network byte order.
GVariant* icon_pixmap(const std::vector<std::uint8_t>& rgba, int size) {
    // Moves alpha from the end of each pixel to its front: 241, 90, 36, 255 becomes 255, 241, 90,
    // 36. The loop condition skips an incomplete last pixel, whose bytes stay zero.
    std::vector<std::uint8_t> argb(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    // The bytes are copied into the variant, so argb may go away on return. The builder takes over
    // the floating variant through the @ in its format.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add(&builder, "(ii@ay)", size, size, bytes);
    return g_variant_builder_end(&builder);
}

// A call to the bus itself whose answer nobody waits for: plain calls rather
// than g_bus_own_name, since giving that name up waits for the bus's answer
// on the calling thread.
void tell_bus(GDBusConnection* bus, const char* method, GVariant* parameters) {
    // Without a callback GDBus marks the message as expecting no reply. A floating parameters
    // variant is consumed by the call, so callers don't free it.
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

bool session_bus_configured() {
    // Without an address GLib would start a bus of its own through X11
    // (dbus-launch), which outlives the program.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An address that is set but empty counts as unset.
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    // GLib falls back to this same socket when no address is set, for example /run/user/1000/bus.
    // A missing file, or one that is not a socket, means no bus.
    struct stat st {};
    std::string socket = std::string(runtime) + "/bus";
    return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// GLib calls plain function pointers, so these are static and find their tray in the data
// argument. Being a friend of TrayIcon gives them its private members.
struct TrayCallbacks {
    static void method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* tray = static_cast<TrayIcon*>(data);
        std::string_view name(method);
        // Answered before the handlers run, so the host does not wait for them. The call gives up
        // the invocation, which must not be used afterwards; a null value is the empty reply that
        // methods without results need.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // A host calls Activate for a left click and SecondaryActivate for
        // a middle click; ContextMenu when it draws no menu of its own.
        if (name == "Activate") {
            // The host reports a finished click, not a press and a release, so one event with the
            // state Up stands for it.
            tray->on_icon_(TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
        } else if (name == "SecondaryActivate") {
            tray->on_icon_(TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Middle, ButtonState::Up});
        } else if (name == "ContextMenu") {
            int x = 0, y = 0;
            g_variant_get(parameters, "(ii)", &x, &y);
            tray->popup_menu(x, y);
        }
    }

    static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                  GError**, gpointer data) {
        auto* tray = static_cast<TrayIcon*>(data);
        std::string_view name(property);
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string("quorin");
        if (name == "Title") return g_variant_new_string(tray->layout_.tooltip.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return icon_pixmap(tray->icon_, tray->layout_.icon_size);
        if (name == "ToolTip") {
            // The fields are icon name, icon pixmaps, title and text, and the tooltip goes in as
            // the title. An empty array has no element to take its type from, so the type is given
            // explicitly.
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 tray->layout_.tooltip.c_str(), "");
        }
        // FALSE tells the host that the item does more than open a menu, so a left click should
        // come as Activate.
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(menu_path);
        return g_variant_new_string("");  // the icon names: the pixmap is the icon
    }

    // The answers of the session bus. Each may come after the tray has gone:
    // then it is cancelled and `data` is not touched.
    static void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        g_clear_error(&error);
        auto* tray = static_cast<TrayIcon*>(data);
        // Takes over the reference from g_bus_get_finish, or null on failure. It has to be set
        // before export_item, which registers the object on bus_.
        tray->bus_ = bus;
        if (!bus || !tray->export_item()) {
            tray->finish_start(false, false);
            return;
        }
        // Asks whether some panel is really drawing items, as a watcher can run without a host.
        // The flag keeps the question from launching a watcher, and after 2000 ms a silent one
        // counts as an error, so finish_start is still reached.
        g_dbus_connection_call(bus, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, tray->cancellable_,
                               host_answered, tray);
    }

    static void host_answered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        // No watcher on the bus, or one that does not say: no host.
        g_clear_error(&error);
        bool running = false;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            // The type is checked first because g_variant_get_boolean accepts nothing but a
            // boolean; an answer of another type counts as no host.
            running = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        static_cast<TrayIcon*>(data)->finish_start(true, running);
    }

    // Runs each time the watcher's name gains an owner, and also soon after the watch begins if it
    // has one already. A restarted watcher has forgotten its items, so the item registers anew.
    static void watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer data) {
        auto* tray = static_cast<TrayIcon*>(data);
        g_dbus_connection_call(bus, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", tray->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
    }

    static void dbus_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
        auto* tray = static_cast<TrayIcon*>(data);
        if (auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quorin-id"))) tray->on_menu_(id);
    }

    static void gtk_item_activated(GtkMenuItem* item, gpointer data) {
        auto* tray = static_cast<TrayIcon*>(data);
        if (auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quorin-id"))) tray->on_menu_(id);
    }

    static gboolean status_icon_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* tray = static_cast<TrayIcon*>(data);
        // GDK numbers the left button 1 and the right one 3; other numbers are reported as Middle.
        MouseButton button = event->button == 1 ? MouseButton::Left
                             : event->button == 3 ? MouseButton::Right
                                                  : MouseButton::Middle;
        // GDK sends the double-click event on top of the ordinary presses and releases, so
        // on_icon_ hears Click events around a DoubleClick.
        TrayIconEvent e{event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click,
                        button, event->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down};
        tray->on_icon_(e);
        // FALSE leaves the event unhandled, so GTK goes on to emit popup-menu for a right click.
        return FALSE;
    }

    static void status_icon_popup(GtkStatusIcon*, guint, guint, gpointer data) {
        // The signal brings a button and a time but no position, so the pointer is asked. With no
        // seat or pointer the menu opens at 0, 0.
        int x = 0, y = 0;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
            gdk_device_get_position(pointer, nullptr, &x, &y);
        }
        static_cast<TrayIcon*>(data)->popup_menu(x, y);
    }
};

TrayIcon::TrayIcon(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon)
    : layout_(layout), icon_(layout.icon_rgba.begin(), layout.icon_rgba.end()), on_menu_(std::move(on_menu)),
      on_icon_(std::move(on_icon)) {
    layout_.icon_rgba = icon_;
    cancellable_ = g_cancellable_new();
    // The GTK menu serves XEmbed trays and hosts that ask the item to show it.
    menu_ = gtk_menu_new();
    // A new widget has a floating reference; sinking it gives the tray the one that the destructor
    // releases.
    g_object_ref_sink(menu_);
    for (const TrayMenuEntry& entry : layout_.menu) {
        GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
        if (!entry.separator) {
            // The item owns this copy of the id and g_free releases it with the item. The handler
            // reads it back to tell which entry was chosen.
            g_object_set_data_full(G_OBJECT(item), "quorin-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(TrayCallbacks::gtk_item_activated), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(menu_);
}

TrayIcon::~TrayIcon() {
    // Comes first so that a bus call still under way ends as cancelled, and its callback returns
    // without using the destroyed tray.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    // Asked without waiting for the bus's answer: this runs on the UI thread,
    // mostly as the program ends, and the bus lets go of a name by itself
    // once its owner's connection closes.
    if (name_requested_) tell_bus(bus_, "ReleaseName", g_variant_new("(s)", bus_name_.c_str()));
    // An id of zero means nothing was registered. This and the name release above need the
    // connection, so bus_ is dropped after them.
    if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    if (menu_server_) g_object_unref(menu_server_);
    if (bus_) g_object_unref(bus_);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon_) g_object_unref(status_icon_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (menu_) g_object_unref(menu_);
}

bool TrayIcon::export_item() {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(item_xml, nullptr);
    static const GDBusInterfaceVTable vtable{TrayCallbacks::method_call, TrayCallbacks::get_property, nullptr, {}};
    // Registering keeps its own reference to the interface description, so info can be released at
    // once. Zero means failure, and finish_start then treats the item as not exported.
    object_id_ = g_dbus_connection_register_object(bus_, item_path, info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    if (!object_id_) return false;

    // Builds the menu a second time from the same entries as the GTK one, with the same ids, so a
    // choice in either reaches on_menu_ with the same value.
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const TrayMenuEntry& entry : layout_.menu) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        if (entry.separator) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        } else {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
            g_object_set_data_full(G_OBJECT(item), "quorin-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                             G_CALLBACK(TrayCallbacks::dbus_item_activated), this);
        }
        dbusmenu_menuitem_child_append(root, item);
        // The parent holds its own reference after the append, so the one from creation is given
        // back; the same goes for root and the server.
        g_object_unref(item);
    }
    menu_server_ = dbusmenu_server_new(menu_path);
    dbusmenu_server_set_root(menu_server_, root);
    g_object_unref(root);

    // The name is requested only now, with object and menu in place, so a host that sees it can
    // read both. Process 4321 asks for org.kde.StatusNotifierItem-4321-1.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    tell_bus(bus_, "RequestName", g_variant_new("(su)", bus_name_.c_str(), 0u));
    name_requested_ = true;
    return true;
}

bool TrayIcon::xembed_tray_exists() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // An XEmbed tray announces itself by owning a selection named after the screen, such as
    // _NET_SYSTEM_TRAY_S0 for screen 0. No owner means no tray area.
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

// The pixbuf reads icon_ in place without copying, so icon_ must stay unchanged while the status
// icon lives; the destructor's body releases the icon before the members go. A row is icon_size *
// 4 bytes, 128 for a 32 pixel icon.
void TrayIcon::show_status_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon_.data(), GDK_COLORSPACE_RGB, TRUE, 8, layout_.icon_size,
                                                 layout_.icon_size, layout_.icon_size * 4, nullptr, nullptr);
    status_icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_status_icon_set_tooltip_text(status_icon_, layout_.tooltip.c_str());
    gtk_status_icon_set_title(status_icon_, layout_.tooltip.c_str());
    g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(TrayCallbacks::status_icon_button), this);
    g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(TrayCallbacks::status_icon_button), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(TrayCallbacks::status_icon_popup), this);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void TrayIcon::popup_menu(int x, int y) {
    // Called from a panel's request or a tray click, with no event of ours
    // to anchor to: the menu opens at the screen position given.
    GdkRectangle at{x, y, 1, 1};
    // Both anchors are north-west, so the menu's top left corner lands on the given point of the
    // root window.
    gtk_menu_popup_at_rect(GTK_MENU(menu_), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

void TrayIcon::start(TrayStatusHandler on_status) {
    // Stored first, because without a bus finish_start calls it before start() returns.
    on_status_ = std::move(on_status);
    if (!session_bus_configured()) {
        finish_start(false, false);
        return;
    }
    // Connecting and asking the watcher are round trips to another
    // process: the window must not wait on them.
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, TrayCallbacks::bus_ready, this);
}

void TrayIcon::finish_start(bool exported, bool host_running) {
    // Stays NoTrayArea when the item is exported but has no host yet. If a watcher appears later
    // the item registers, but on_status_ is not called again.
    TrayStatus status = TrayStatus::NoTrayArea;
    if (exported && host_running) {
        // The watch also does the first registration, since it reports a watcher that is already
        // running.
        watch_id_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   TrayCallbacks::watcher_appeared, nullptr, this, nullptr);
        status = TrayStatus::Shown;
    } else if (xembed_tray_exists()) {
        show_status_icon();
        status = TrayStatus::Shown;
    } else if (exported) {
        // A panel started later (or restarted) picks the item up.
        watch_id_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   TrayCallbacks::watcher_appeared, nullptr, this, nullptr);
    }
    if (on_status_) on_status_(status);
}

Result<void> GtkPlatform::create_tray_impl(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                                           TrayStatusHandler on_status) {
    // The new tray is built before the assignment destroys a former one. Success here says only
    // that the start is under way; whether an icon shows comes through on_status.
    tray_ = std::make_unique<TrayIcon>(layout, std::move(on_menu), std::move(on_icon));
    tray_->start(std::move(on_status));
    return {};
}

}  // namespace quorin
