#!/usr/bin/env python3
"""Sends a key combination as X key events each time a line arrives on
standard input (XTEST, as xdotool does), and answers with the wall-clock time
in milliseconds taken just before the first event went out. It stays running,
so a measurement does not include starting a process.

    input:  ctrl+space      (modifier names ctrl, shift, alt, super; X keysym names)
    output: 1797460808800.123

Also the pointer and its wheel, answered the same way:

    move 700 400            the pointer to these screen coordinates
    wheel down              one notch (button 5; "up" is button 4)
    wheel down 60 16.7      60 notches, one every 16.7 ms (the time of the first)
"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")


def keycode(name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(MODIFIERS.get(name.lower(), name).encode()))
    if not code:
        sys.exit("no key for " + name)
    return code


def wheel(words):
    button = 5 if words[0] == "down" else 4
    count = int(words[1]) if len(words) > 1 else 1
    every = float(words[2]) / 1000 if len(words) > 2 else 0
    first = time.time() * 1000
    start = time.monotonic()
    for i in range(count):
        # Paced from the start, so a late notch does not delay the rest.
        delay = start + i * every - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        xtst.XTestFakeButtonEvent(display, button, True, 0)
        xtst.XTestFakeButtonEvent(display, button, False, 0)
        x11.XFlush(display)
    return first


for line in sys.stdin:
    words = line.split()
    if words and words[0] == "move":
        sent_at = time.time() * 1000
        xtst.XTestFakeMotionEvent(display, -1, int(words[1]), int(words[2]), 0)
        x11.XFlush(display)
        print(f"{sent_at:.3f}", flush=True)
        continue
    if words and words[0] == "wheel":
        print(f"{wheel(words[1:]):.3f}", flush=True)
        continue
    codes = [keycode(part) for part in line.strip().split("+")]
    sent_at = time.time() * 1000
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, True, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, False, 0)
    x11.XFlush(display)
    print(f"{sent_at:.3f}", flush=True)
