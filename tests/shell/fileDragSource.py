#!/usr/bin/python3
"""Another program's drag of local files, as a file manager offers it:
text/uri-list, x-special/gnome-copied-files and text/plain. A small window
at the top-left corner of the screen is the drag source; drag from its middle
with the mouse (xdotool). Prints "ready X Y" (the middle, in screen
coordinates) once it is on screen, and "dropped" when a drag has ended.

  fileDragSource.py PATH...
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

URI_LIST, GNOME_FILES, TEXT = range(3)
SIZE = 120


def main():
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]
    window = Gtk.Window(title="Files to drag")
    window.set_decorated(False)
    window.set_default_size(SIZE, SIZE)
    window.move(0, 0)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)
    targets = [
        Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST),
        Gtk.TargetEntry.new("x-special/gnome-copied-files", 0, GNOME_FILES),
        Gtk.TargetEntry.new("text/plain", 0, TEXT),
    ]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)

    def data_get(_widget, _context, data, info, _time):
        if info == URI_LIST:
            data.set_uris(uris)
        elif info == GNOME_FILES:
            data.set(data.get_target(), 8, ("copy\n" + "\n".join(uris)).encode())
        else:
            data.set_text("\n".join(uris), -1)

    box.connect("drag-data-get", data_get)
    box.connect("drag-end", lambda *_: print("dropped", flush=True))

    def shown(*_):
        x, y = window.get_position()
        print(f"ready {x + SIZE // 2} {y + SIZE // 2}", flush=True)
        return False

    window.connect("map-event", shown)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
