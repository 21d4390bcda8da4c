"""What the display tests' scripts share. Needs Debian's python3-xlib."""
from Xlib import X, error


def find_viewable(window, title):
    """The first window titled `title` that can be seen, from `window` down; None when there is none."""
    try:
        if window.get_wm_name() == title and window.get_attributes().map_state == X.IsViewable:
            return window
        children = window.query_tree().children
    except error.XError:
        # The toolkit creates and destroys short-lived windows while we walk.
        return None
    for child in children:
        found = find_viewable(child, title)
        if found:
            return found
    return None
