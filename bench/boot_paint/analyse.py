#!/usr/bin/python3
"""Reads the runs of run.sh (one "<variant> <log>" per line on standard input) and prints, per variant,
the median times in ms from the document's request, and how often a frame was drawn between the boot
page's parsing and the module's start, and the spinner was on screen before the application."""
import statistics
import sys
from collections import defaultdict, OrderedDict


def read(path):
    events = []
    for line in open(path):
        words = line.split()
        if len(words) >= 3 and words[0] in ("T", "S"):
            time = float(words[1])
            if words[0] == "S":
                events.append((time, "screen-" + words[2]))
            elif len(words) < 4:
                continue
            elif words[2] == "page":
                events.append((time, words[3]))
            elif words[2] == "request" and words[3] in ("/", "/index.html"):
                events.append((time, "document-request"))
            elif words[2] == "load":
                events.append((time, "load-" + words[3]))
    events.sort()
    first = {}
    for time, name in events:
        first.setdefault(name, time)
    origin = first.get("document-request")
    if origin is None:
        return None
    module = first.get("module-start", float("inf"))
    parsed = first.get("boot-parsed", float("inf"))
    ticks = [t for t, n in events if n == "tick" and first.get("stylesheet-loaded", parsed) <= t < module]
    run = {name: time - origin for name, time in first.items() if name not in ("tick",)}
    run["frames before module"] = sum(1 for t, n in events if n == "frame" and parsed <= t < module)
    run["ticks sheet..module"] = len(ticks)
    spinner = first.get("screen-spinner")
    run["spinner before app"] = int(spinner is not None and spinner < first.get("screen-other", float("inf")))
    return run


KEYS = ["document-start", "boot-parsed", "stylesheet-loaded", "module-start", "module-end", "load", "frame",
        "root-mounted", "screen-spinner", "screen-other", "frames before module", "ticks sheet..module",
        "spinner before app"]
COUNTED = {"frames before module", "spinner before app"}
runs = OrderedDict()
for line in sys.stdin:
    variant, path = line.split()
    run = read(path)
    if run:
        runs.setdefault(variant, []).append(run)
print("%-22s" % "ms from the request" + "".join("%16s" % v[:15] for v in runs))
for key in KEYS:
    cells = []
    for variant, rows in runs.items():
        values = [r[key] for r in rows if key in r]
        if key in COUNTED:
            cells.append("%d of %d runs" % (sum(1 for v in values if v > 0), len(rows)))
        elif values:
            cells.append("%.0f" % statistics.median(values))
        else:
            cells.append("-")
    print("%-22s" % key + "".join("%16s" % c for c in cells))
