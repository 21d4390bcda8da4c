"""F11: the longest main-thread task while the page shows a corpus of hostile texts, and while long answers
stream in, in Chromium; how soon a finished answer is formatted; and what a long answer's finish costs."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_lines
from .stats import Row, Samples, ratio_row


def hostile_content(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:hostile` (bench/hostile-content.ts)
    and reads their samples."""
    figures = figure_lines(paths, "bench:hostile", ["F11", "F11S", "F11F", "F11E"], "hostile-content", timeout=9000)
    runs = figures["F11"]
    worst = Samples("ms", runs["worst"])
    ordinary = Samples("ms", runs["ordinary"])
    longest = ", ".join(f"{entry['name']} {entry['ms']:.0f} ms" for entry in runs["top"])
    rows = [Row("F11 longest main-thread task over a hostile corpus", worst.describe(), ordinary.describe(), None,
                "≤ 1000 ms", None if worst.median is None else worst.median <= 1000,
                f"Chromium, optimising compilers on; as a title, an answer, a message and a file, and loaded again; reference: an ordinary long answer; longest: {longest}")]
    for name, values in figures["F11S"].items():
        streamed = Samples("ms", values)
        rows.append(Row(f"F11 longest main-thread task while a 1 MB answer streams: {name}", streamed.describe(), "—", None,
                        "< 200 ms in every round", None if not streamed.values else max(streamed.values) < 200,
                        "Chromium, optimising compilers on; about 2,500 deltas, until 2 s after the answer finished"))
    formatted = figures["F11F"]
    rows.append(ratio_row("F11 an answer citing one footnote 300 times, formatted ÷ ordinary text three times as long",
                          Samples("ms", formatted["footnoted"]), Samples("ms", formatted["ordinary"]), 2,
                          "Chromium; from the answer shown finished until nothing of it in view waits for its tree"))
    formulas = Samples("ms", formatted["formulas"])
    longest = Samples("ms", formatted["formulasLongest"])
    rows.append(Row("F11 an answer of forty blocks of 320 formulas: formatted", formulas.describe(), "—", None, "—", None,
                    "Chromium; from the answer shown finished until nothing of it in view waits for its tree"))
    rows.append(Row("F11 an answer of forty blocks of 320 formulas: longest main-thread task", longest.describe(), "—", None,
                    "≤ 200 ms", None if longest.median is None else longest.median <= 200,
                    "Chromium; from the send until the answer is formatted"))
    return rows + finish_rows(figures["F11E"])


def finish_rows(places: dict) -> list[Row]:
    """A streamed answer of about a megabyte, its run's end let through with the reader at its middle and with the
    view following its end."""
    rows: list[Row] = []
    for place, where in (("middle", "the reader at its middle"), ("end", "the view following its end")):
        samples = places[place]
        waiting = max(samples["waitingFrames"], default=0)
        rows.append(ratio_row(f"F11 finish of a 1 MB answer, {where}: formatted in view ÷ parsed from nothing",
                              Samples("ms", samples["formatted"]), Samples("ms", samples["fromNothing"]), 0.2,
                              f"Chromium; from the answer shown finished until nothing of it in view waits (frames drawn with something waiting: {waiting} at most); reference: the production worker parsing the same text from nothing in the same page"))
        longest = Samples("ms", samples["longest"])
        rows.append(Row(f"F11 finish of a 1 MB answer, {where}: longest main-thread task", longest.describe(), "—", None,
                        "≤ 200 ms in every round", None if not longest.values else max(longest.values) <= 200,
                        "Chromium; from the run's end until 2 s after the answer is formatted in view; 0: none over 50 ms"))
    place = places["middle"]["placeLines"]
    lost = any(lines is None for lines in place)
    worst = max((lines for lines in place if lines is not None), default=None)
    shown = "lost" if lost else "no result" if worst is None else f"{worst:.2f} lines at most (n={len(place)})"
    farthest = [lines for lines in places["middle"]["worstPlaceLines"] if lines is not None]
    rows.append(Row("F11 finish of a 1 MB answer: the reader's paragraph moved across the finish", shown, "—", None,
                    "0 lines", None if worst is None and not lost else not lost and round(worst) == 0,
                    f"Chromium; the paragraph at the view's top once formatted and 2 s on, from where it stood before the run's end; in any frame at most {max(farthest, default=0):.2f} lines"
                    + ("" if len(farthest) == len(place) else ", a frame showed none of its text")))
    return rows
