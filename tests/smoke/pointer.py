#!/usr/bin/python3
"""Moves the pointer to argv[2], argv[3] of the top-level window titled argv[1] (in the window's own coordinates,
as the page's are) and does each of argv[4:] there in turn, as a mouse would through the XTEST extension: "click"
(button 1), "up" or "down" (one notch of the wheel). Exits 1 when there is no such window within 60 s. Needs
Debian's python3-xlib."""
import sys
import time
from Xlib import X, display
from Xlib.ext import xtest

from x_windows import wait_for_viewable

BUTTONS = {"click": 1, "up": 4, "down": 5}

d = display.Display()
root = d.screen().root


def main():
    title = sys.argv[1]
    x, y = (int(float(value)) for value in sys.argv[2:4])
    actions = sys.argv[4:]
    if any(action not in BUTTONS for action in actions):
        sys.exit(f"unknown action among {actions}")
    deadline = time.monotonic() + 60
    window = wait_for_viewable(root, title, deadline)
    if window is None:
        sys.exit(1)
    origin = window.translate_coords(root, 0, 0)
    xtest.fake_input(d, X.MotionNotify, x=x - origin.x, y=y - origin.y)
    d.sync()
    for action in actions:
        xtest.fake_input(d, X.ButtonPress, BUTTONS[action])
        xtest.fake_input(d, X.ButtonRelease, BUTTONS[action])
        d.sync()


if __name__ == "__main__":
    main()
