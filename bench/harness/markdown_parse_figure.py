"""F13: the markdown pipeline's time for 100 KB, 300 KB and 1 MB of ordinary documentation, side by side."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_samples
from .stats import Row, Samples, ratio_row


def markdown_parsing(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:parse` (bench/markdown-parse.ts, Node) and reads its samples."""
    runs = figure_samples(paths, "bench:parse", "F13", "markdown parsing", timeout=1800)
    sizes = {size: Samples("ms", runs[size]) for size in ("100K", "300K", "1M")}
    characters = runs["characters"]
    note = f"Node; package READMEs of {characters['100K']:,}, {characters['300K']:,} and {characters['1M']:,} characters"
    return [
        ratio_row("F13 markdown pipeline, 1 MB ÷ 100 KB of documentation", sizes["1M"], sizes["100K"], 12, note),
        Row("F13 markdown pipeline, 300 KB ÷ 100 KB of documentation", sizes["300K"].describe(), sizes["100K"].describe(),
            sizes["300K"].median / sizes["100K"].median if sizes["100K"].median else None, "—", None,
            "beside the figure: linear growth gives about 3"),
    ]
