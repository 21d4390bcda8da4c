#!/usr/bin/python3
"""Closes every top-level window titled argv[1] the window manager protocol's way (WM_DELETE_WINDOW), as a
user's close button does; exits 1 when there was none. Needs Debian's python3-xlib."""
import sys
from Xlib import X, display, protocol

d = display.Display()
delete, protocols = d.intern_atom("WM_DELETE_WINDOW"), d.intern_atom("WM_PROTOCOLS")


def windows(window):
    yield window
    for child in window.query_tree().children:
        yield from windows(child)


closed = 0
for window in windows(d.screen().root):
    if window.get_wm_name() == sys.argv[1] and delete in (window.get_wm_protocols() or []):
        window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        closed += 1
d.flush()
sys.exit(0 if closed else 1)
