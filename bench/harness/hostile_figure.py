"""F11: the longest main-thread task while the page shows a corpus of hostile texts, and while long answers
stream in, in Chromium."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_lines
from .stats import Row, Samples


def hostile_content(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:hostile` (bench/hostile-content.ts)
    and reads their samples."""
    figures = figure_lines(paths, "bench:hostile", ["F11", "F11S"], "hostile-content", timeout=9000)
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
    return rows
