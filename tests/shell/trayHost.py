#!/usr/bin/python3
"""A StatusNotifier watcher and host on the session bus, standing in for a
desktop panel in the shell tests. It registers the items that ask, and
answers one JSON command per line on standard input with one JSON line on
standard output:

  {"cmd": "items"}               the registered items' bus names
  {"cmd": "props"}               the first item's tooltip, title, icon sizes, menu path, item-is-menu
  {"cmd": "menu"}                the menu's entries: [{id, label, type, enabled}]
  {"cmd": "click", "id": N}      what a click on menu entry N sends
  {"cmd": "activate"}            what a left click on the icon sends
  {"cmd": "context-menu"}        what a host that draws no menu sends on a right click
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item may register by its bus name or by its object path.
        name = service if not service.startswith("/") else sender
        if name not in items:
            items.append(name)
    invocation.return_value(None)


def on_get(connection, sender, path, interface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [f"{n}/StatusNotifierItem" for n in items])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)


def call(name, path, interface, method, args, reply_type=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply_type) if reply_type else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def item_prop(name, prop):
    reply = call(items[0], "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)), "(v)")
    return reply.unpack()[0]


def handle(request):
    cmd = request["cmd"]
    if cmd == "items":
        return items
    if not items:
        raise RuntimeError("no item registered")
    if cmd == "props":
        tooltip = item_prop(items[0], "ToolTip")
        return {
            "title": item_prop(items[0], "Title"),
            "tooltip": tooltip[2],
            "icons": [[w, h, len(data)] for (w, h, data) in item_prop(items[0], "IconPixmap")],
            "menu": item_prop(items[0], "Menu"),
            "itemIsMenu": item_prop(items[0], "ItemIsMenu"),
        }
    menu_path = item_prop(items[0], "Menu")
    if cmd == "menu":
        reply = call(items[0], menu_path, "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, (_, _, children) = reply.unpack()
        return [{"id": cid, "label": props.get("label"), "type": props.get("type", "standard"),
                 "enabled": props.get("enabled", True)} for (cid, props, _) in children]
    if cmd == "click":
        call(items[0], menu_path, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (request["id"], "clicked", GLib.Variant("i", 0), 0)))
        return True
    if cmd == "activate":
        call(items[0], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (0, 0)))
        return True
    if cmd == "context-menu":
        call(items[0], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
             GLib.Variant("(ii)", (0, 0)))
        return True
    raise RuntimeError(f"unknown command {cmd}")


def on_line(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    try:
        answer = {"ok": True, "value": handle(json.loads(line))}
    except Exception as e:  # the test reads the reason
        answer = {"ok": False, "error": str(e)}
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
    return True


def on_name(connection, name):
    sys.stdout.write(json.dumps({"ready": True}) + "\n")
    sys.stdout.flush()


Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, on_name, None)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_line)
loop.run()
