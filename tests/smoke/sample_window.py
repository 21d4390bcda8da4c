#!/usr/bin/python3
"""Samples a few pixels of the top-level window titled argv[1] every 30 ms, from the moment it can be seen until the
file argv[2] holds the text argv[3] and, when colours ("rrggbb") follow, until a sample after that shows none of them;
prints one line per sample with the points' colours ("rrggbb rrggbb rrggbb"). Exits 1 when that has not come within
60 s. Needs Debian's python3-xlib."""
import sys
import time
from Xlib import X, display, error

from x_windows import find_viewable

PERIOD = 0.03


def wait_for_window(screen, title, deadline):
    """The window titled title once it can be seen, or None when the monotonic deadline passes first."""
    while True:
        window = find_viewable(screen.screen().root, title)
        if window is not None or time.monotonic() > deadline:
            return window
        time.sleep(0.005)


def main():
    title, stop_file, stop_text = sys.argv[1], sys.argv[2], sys.argv[3].encode()
    not_yet = set(sys.argv[4:])
    d = display.Display()

    def stopped():
        try:
            with open(stop_file, "rb") as log:
                return stop_text in log.read()
        except OSError:
            return False

    def colour(window, x, y):
        # A 24-bit display hands pixels over as blue, green, red and a pad byte.
        data = window.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return "%02x%02x%02x" % (data[2], data[1], data[0])

    deadline = time.monotonic() + 60
    window = wait_for_window(d, title, deadline)
    if window is None:
        sys.exit(1)

    while True:
        tick = time.monotonic()
        try:
            size = window.get_geometry()
            # Corners of the client area and a point beside the boot page's spinner, clear of its text.
            points = [(8, 8), (size.width // 4, size.height // 2), (size.width - 9, size.height - 9)]
            sample = [colour(window, x, y) for x, y in points]
            print(" ".join(sample), flush=True)
        except error.XError:
            sample = None
        if stopped() and sample is not None and not not_yet.intersection(sample):
            sys.exit(0)
        if tick > deadline:
            sys.exit(1)
        time.sleep(max(0.0, PERIOD - (time.monotonic() - tick)))


if __name__ == "__main__":
    main()
