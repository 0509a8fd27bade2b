#!/usr/bin/python3
"""Reads a program's open file chooser through the accessibility bus, as a
screen reader would: prints, as a JSON list, the names of the files the
dialog titled TITLE of the process PID shows selected. Fails while there is
no such dialog.

  fileChooser.py PID TITLE
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def find(node, role, name):
    if node.get_role_name() == role and node.get_name() == name:
        return node
    for child in children(node):
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def selected_names(node):
    names = []
    for child in children(node):
        if child.get_role_name() == "table cell" and child.get_state_set().contains(Atspi.StateType.SELECTED):
            if child.get_name():
                names.append(child.get_name())
        names.extend(selected_names(child))
    return names


def main(pid, title):
    desktop = Atspi.get_desktop(0)
    app = next((a for a in children(desktop) if a.get_process_id() == pid), None)
    if app is None:
        sys.exit(f"no accessible program with pid {pid}")
    dialog = next((d for d in children(app) if d.get_role_name() == "file chooser" and d.get_name() == title), None)
    if dialog is None:
        sys.exit(f'no file chooser "{title}"')
    files = find(dialog, "table", "Files")
    print(json.dumps(selected_names(files) if files is not None else []))


main(int(sys.argv[1]), sys.argv[2])
