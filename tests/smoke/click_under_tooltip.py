#!/usr/bin/python3
"""Holds the pointer at argv[2], argv[3] of the top-level window titled argv[1] until a tooltip shows, then clicks at
the tooltip's middle while it is shown, as a mouse's button 1 would through the XTEST extension. Prints the point of
the click in the window's own coordinates ("x y"), as argv[2] and argv[3] are. Exits 1 when there is no such window or
no tooltip within 60 s. Needs Debian's python3-xlib."""
import sys
import time
from Xlib import X, display, error
from Xlib.ext import xtest

from x_windows import wait_for_viewable

d = display.Display()
root = d.screen().root
WINDOW_TYPE = d.intern_atom("_NET_WM_WINDOW_TYPE")
TOOLTIP_TYPE = d.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP")


def shown_tooltip():
    """The tooltip window that can be seen, if any: the toolkit's tooltips are override-redirect windows of their
    own type."""
    for child in root.query_tree().children:
        try:
            attributes = child.get_attributes()
            if not attributes.override_redirect or attributes.map_state != X.IsViewable:
                continue
            types = child.get_full_property(WINDOW_TYPE, X.AnyPropertyType)
            if types and TOOLTIP_TYPE in types.value:
                return child
        except error.XError:
            continue
    return None


def move(x, y):
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    d.sync()


def click():
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def main():
    title = sys.argv[1]
    hover_x, hover_y = (int(float(value)) for value in sys.argv[2:4])
    deadline = time.monotonic() + 60
    window = wait_for_viewable(root, title, deadline)
    if window is None:
        sys.exit(1)
    origin = window.translate_coords(root, 0, 0)
    left, top = -origin.x, -origin.y

    nudge = 0
    while True:
        if time.monotonic() > deadline:
            sys.exit(1)
        # The toolkit shows a tooltip a while after the pointer last moved; should the page not have had its title in
        # place by then, a later move asks again.
        move(left + hover_x + nudge, top + hover_y)
        nudge = 1 - nudge
        moved = time.monotonic()
        while shown_tooltip() is None and time.monotonic() - moved < 5:
            time.sleep(0.05)
        # NB: nothing else reaches the server between the check and the click, so the click meets the tooltip
        # as it was found.
        d.grab_server()
        try:
            tooltip = shown_tooltip()
            if tooltip is not None:
                geometry = tooltip.get_geometry()
                corner = tooltip.translate_coords(root, 0, 0)
                x = -corner.x + geometry.width // 2
                y = -corner.y + geometry.height // 2
                move(x, y)
                click()
                break
        finally:
            d.ungrab_server()
            d.sync()
    print(x - left, y - top, flush=True)


if __name__ == "__main__":
    main()
