"""What the display tests' scripts share. Needs Debian's python3-xlib."""
import time
from Xlib import X, error


def find_viewable(window, title, dialog=False):
    """The first window titled `title` that can be seen, from `window` down; with `dialog`, only one that is transient
    for another (a dialog over the window of that title). None when there is none."""
    try:
        if (window.get_wm_name() == title and window.get_attributes().map_state == X.IsViewable
                and (not dialog or window.get_wm_transient_for() is not None)):
            return window
        children = window.query_tree().children
    except error.XError:
        # The toolkit creates and destroys short-lived windows while we walk.
        return None
    for child in children:
        found = find_viewable(child, title, dialog)
        if found:
            return found
    return None


def wait_for_viewable(root, title, deadline):
    """The first window titled `title` below `root` that can be seen, once there is one; None when there is none by
    `deadline` (of time.monotonic())."""
    while time.monotonic() < deadline:
        window = find_viewable(root, title)
        if window:
            return window
        time.sleep(0.05)
    return None
