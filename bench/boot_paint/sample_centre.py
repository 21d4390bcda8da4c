#!/usr/bin/python3
"""Watches the centre of the window titled argv[1] for argv[2] seconds, as often as it can, and prints
"S <ms since the epoch> <what>" whenever what it shows changes: "spinner" (the boot page's spinner:
pixels of its accent and its ring), "plain" (one colour) or "other". Needs Debian's python3-xlib."""
import os
import sys
import time
from Xlib import X, display, error

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "smoke"))
from sample_window import wait_for_window  # noqa: E402

title, seconds = sys.argv[1], float(sys.argv[2])
ACCENT, RING = (0xB6, 0xE8, 0x5B), (0x39, 0x3C, 0x45)
screen = display.Display()


def near(pixel, colour, tolerance):
    return sum(abs(a - b) for a, b in zip(pixel, colour)) <= tolerance


window = wait_for_window(screen, title, time.monotonic() + 60)
if window is None:
    sys.exit(1)
print("S %.1f mapped" % (time.time() * 1000), flush=True)
end = time.monotonic() + seconds
shown = None
while time.monotonic() < end:
    now = time.time() * 1000
    try:
        size = window.get_geometry()
        data = window.get_image(size.width // 2 - 100, size.height // 2 - 40, 200, 80, X.ZPixmap, 0xFFFFFFFF).data
    except error.XError:
        continue
    # A 24-bit display hands pixels over as blue, green, red and a pad byte.
    pixels = [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]
    if any(near(p, ACCENT, 40) for p in pixels) and any(near(p, RING, 12) for p in pixels):
        what = "spinner"
    elif all(p == pixels[0] for p in pixels):
        what = "plain"
    else:
        what = "other"
    if what != shown:
        print("S %.1f %s" % (now, what), flush=True)
        shown = what
