"""F11: the longest main-thread task while the page shows a corpus of hostile texts, in Chromium."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_samples
from .stats import Row, Samples


def hostile_content(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:hostile` (bench/hostile-content.ts) and reads its samples."""
    runs = figure_samples(paths, "bench:hostile", "F11", "hostile-content", timeout=5400)
    worst = Samples("ms", runs["worst"])
    ordinary = Samples("ms", runs["ordinary"])
    longest = ", ".join(f"{entry['name']} {entry['ms']:.0f} ms" for entry in runs["top"])
    return [Row("F11 longest main-thread task over a hostile corpus", worst.describe(), ordinary.describe(), None,
                "≤ 1000 ms", None if worst.median is None else worst.median <= 1000,
                f"Chromium, optimising compilers on; as a title, an answer, a message and a file, and loaded again; reference: an ordinary long answer; longest: {longest}")]
