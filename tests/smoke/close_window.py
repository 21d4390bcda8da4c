#!/usr/bin/python3
"""Closes every top-level window titled argv[1] the window manager protocol's way (WM_DELETE_WINDOW), as a
user's close button does; exits 1 when there was none. Needs Debian's python3-xlib."""
import sys
import time
from Xlib import X, display, error, protocol

d = display.Display()
delete, protocols = d.intern_atom("WM_DELETE_WINDOW"), d.intern_atom("WM_PROTOCOLS")


def windows(window):
    yield window
    try:
        children = window.query_tree().children
    except error.XError:
        # The toolkit creates and destroys short-lived windows while we walk: a vanished one has no children.
        return
    for child in children:
        yield from windows(child)


def close_all():
    closed = 0
    for window in windows(d.screen().root):
        try:
            if window.get_wm_name() == sys.argv[1] and delete in (window.get_wm_protocols() or []):
                window.send_event(protocol.event.ClientMessage(
                    window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
                closed += 1
        except error.XError:
            continue
    d.flush()
    return closed


for attempt in range(20):
    if close_all():
        sys.exit(0)
    time.sleep(0.25)
sys.exit(1)
