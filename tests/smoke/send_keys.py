#!/usr/bin/python3
"""Types into the top-level window titled argv[1] through the XTEST extension, as a keyboard would: gives the window
the input focus, then takes each of argv[2:] in turn (with "--dialog" before the title: into the dialog over that
window, which carries the same title): a key chord such as "ctrl+l" or "Return", "=text" for text
typed character by character, or "@popup" to wait until a pop-up of the window (such as an entry's completions) is
shown. Exits 1 when there is no such window or pop-up. Needs Debian's python3-xlib."""
import sys
import time
from Xlib import X, XK, display, error
from Xlib.ext import xtest

from x_windows import find_viewable

d = display.Display()
dialog = sys.argv[1] == "--dialog"
arguments = sys.argv[2:] if dialog else sys.argv[1:]
title = arguments[0]


MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}


def keycode(name):
    code = d.keysym_to_keycode(XK.string_to_keysym(name))
    if not code:
        sys.exit(f"no key for {name!r}")
    return code


def press(names):
    codes = [keycode(name) for name in names]
    for code in codes:
        xtest.fake_input(d, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, code)
    d.sync()


def key_of(character):
    """The keysym name of a character and whether it needs Shift on the server's keyboard map."""
    name = {"/": "slash", "-": "minus", "_": "underscore", ".": "period", " ": "space", "~": "asciitilde"}.get(
        character, character)
    keysym = XK.string_to_keysym(name)
    code = d.keysym_to_keycode(keysym)
    if not code:
        sys.exit(f"no key for {character!r}")
    return name, d.keycode_to_keysym(code, 0) != keysym


def popup_shown():
    """Whether a mapped override-redirect window is transient for the window."""
    for child in d.screen().root.query_tree().children:
        try:
            attributes = child.get_attributes()
            if attributes.override_redirect and attributes.map_state == X.IsViewable:
                transient = child.get_wm_transient_for()
                if transient and transient.id == window.id:
                    return True
        except error.XError:
            continue
    return False


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(1)
        time.sleep(0.05)


window = None
for attempt in range(1200):
    window = find_viewable(d.screen().root, title, dialog)
    if window:
        break
    time.sleep(0.05)
if window is None:
    sys.exit(1)
window.set_input_focus(X.RevertToParent, X.CurrentTime)
d.sync()
# A window that has only just been mapped takes the focus a moment later; keys sent before would go elsewhere.
wait_for(lambda: d.get_input_focus().focus == window, 10)

for item in arguments[1:]:
    if item == "@popup":
        wait_for(popup_shown, 60)
    elif item.startswith("="):
        for character in item[1:]:
            name, shifted = key_of(character)
            press(["Shift_L", name] if shifted else [name])
    else:
        press([MODIFIERS.get(part, part) for part in item.split("+")])
