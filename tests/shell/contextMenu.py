#!/usr/bin/python3
"""Reads the context menus a program shows, through the accessibility bus:
prints, as JSON, the entries of each menu of the process PID that is on
screen, in order ([] when none is).

  contextMenu.py PID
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


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def menus(node, found):
    if node.get_role_name() == "menu" and showing(node):
        entries = [c.get_name() for c in children(node) if c.get_role_name() != "separator" and showing(c)]
        found.append(entries)
        return
    for child in children(node):
        menus(child, found)


def main(pid):
    desktop = Atspi.get_desktop(0)
    found = []
    for app in children(desktop):
        if app.get_process_id() == pid:
            menus(app, found)
    print(json.dumps(found))


main(int(sys.argv[1]))
