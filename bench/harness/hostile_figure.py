"""F11: the longest main-thread task while the page shows a corpus of hostile texts, and while long answers
stream in, in Chromium; and how soon a finished answer is formatted."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_lines
from .stats import Row, Samples, ratio_row


def hostile_content(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:hostile` (bench/hostile-content.ts)
    and reads their samples."""
    figures = figure_lines(paths, "bench:hostile", ["F11", "F11S", "F11F"], "hostile-content", timeout=9000)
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
    return rows
