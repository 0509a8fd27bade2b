#!/usr/bin/python3
"""Owns the X clipboard with a picture, as an image viewer does after "Copy
image": offers it in the image formats GTK derives from a pixbuf, and serves
it until ended. Prints "ready" once the clipboard is set.

  clipboardImage.py WIDTH HEIGHT RGBA_HEX
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402


def main():
    width, height, colour = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3], 16)
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, width, height)
    pixbuf.fill(colour)
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_image(pixbuf)

    def announce():
        print("ready", flush=True)
        return False

    # Once the main loop runs, the selection is ours to serve.
    GLib.idle_add(announce)
    Gtk.main()


if __name__ == "__main__":
    main()
