#!/usr/bin/python3
"""Types into the window figures' page as a keyboard would, through the XTEST extension: reads one order a line on
its standard input, "focus TEXT" (gives the input focus to the viewable top-level window whose title holds TEXT)
or "key C" (presses and releases the key of the letter C), and answers each on a line of its own: "focused",
or "sent C MS" with the wall clock in milliseconds since the epoch once the display has the key. Needs Debian's
python3-xlib."""
import sys
import time
from Xlib import X, XK, display, error
from Xlib.ext import xtest

d = display.Display()


NET_WM_NAME = d.intern_atom("_NET_WM_NAME")
UTF8_STRING = d.intern_atom("UTF8_STRING")


def title_of(window):
    """The window's title: its UTF-8 name (which Chromium alone sets), else its name."""
    named = window.get_full_property(NET_WM_NAME, UTF8_STRING)
    name = named.value if named else window.get_wm_name()
    return (name.decode(errors="replace") if isinstance(name, bytes) else name) or ""


def titled(window, text):
    """The first viewable window whose title holds `text`, from `window` down."""
    try:
        if text in title_of(window) and window.get_attributes().map_state == X.IsViewable:
            return window
        children = window.query_tree().children
    except error.XError:
        return None
    for child in children:
        found = titled(child, text)
        if found:
            return found
    return None


def within(window, ancestor):
    """Whether `window` is `ancestor` or lies inside it."""
    try:
        while window and window != X.NONE and window.id != d.screen().root.id:
            if window.id == ancestor.id:
                return True
            window = window.query_tree().parent
    except (error.XError, AttributeError):
        return False
    return False


def focus(text):
    deadline = time.monotonic() + 30
    window = None
    while True:
        window = titled(d.screen().root, text)
        if window:
            window.set_input_focus(X.RevertToParent, X.CurrentTime)
            d.sync()
            time.sleep(0.05)
            if within(d.get_input_focus().focus, window):
                return "focused"
        if time.monotonic() > deadline:
            owner = d.get_input_focus().focus
            named = title_of(owner) if hasattr(owner, "get_full_property") else owner
            return (f"no window titled {text!r} took the focus (found {window.id if window else None:}, "
                    f"the focus is on {getattr(owner, 'id', owner)} {named!r})")
        time.sleep(0.05)


def key(letter):
    code = d.keysym_to_keycode(XK.string_to_keysym(letter))
    if not code:
        return f"no key for {letter!r}"
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
    return f"sent {letter} {time.time() * 1000:.1f}"


for line in sys.stdin:
    order, _, argument = line.rstrip("\n").partition(" ")
    print(focus(argument) if order == "focus" else key(argument), flush=True)
