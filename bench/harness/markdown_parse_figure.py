"""F13: the markdown pipeline's time for 100 KB, 300 KB and 1 MB of ordinary documentation, side by side; and
what one block costs at each bound of what is formatted, beside ordinary prose of the same length."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_lines
from .stats import Row, Samples, fmt, ratio_row

#: One block's parse within this is what each bound's limit is set for.
BLOCK_GOAL_MS = 200

BOUND_NAMES = {
    "delimiters": "formatting marks of a paragraph",
    "lines": "lines of a paragraph, list or quote",
    "table": "columns of a table",
    "math": "formulas of a block",
}


def markdown_parsing(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:parse` (bench/markdown-parse.ts, Node) and reads its samples."""
    figures = figure_lines(paths, "bench:parse", ["F13", "F13c", "F13b"], "markdown parsing", timeout=3600)
    runs = figures["F13"]
    sizes = {size: Samples("ms", runs[size]) for size in ("100K", "300K", "1M")}
    characters = runs["characters"]
    note = f"Node; package READMEs of {characters['100K']:,}, {characters['300K']:,} and {characters['1M']:,} characters"
    rows = [
        ratio_row("F13 markdown pipeline, 1 MB ÷ 100 KB of documentation", sizes["1M"], sizes["100K"], 12, note),
        Row("F13 markdown pipeline, 300 KB ÷ 100 KB of documentation", sizes["300K"].describe(), sizes["100K"].describe(),
            sizes["300K"].median / sizes["100K"].median if sizes["100K"].median else None, "—", None,
            "beside the figure: linear growth gives about 3"),
    ]
    grown = figures["F13c"]
    documentation = {size: Samples("ms", grown["samples"]["documentation"][size]) for size in ("100K", "1M")}
    for shape, sizes_of_shape in grown["samples"].items():
        if shape == "documentation":
            continue
        shape_sizes = {size: Samples("ms", sizes_of_shape[size]) for size in ("100K", "1M")}
        rows.append(ratio_row(f"F13 1 MB of {shape} ÷ 1 MB of documentation", shape_sizes["1M"], documentation["1M"], 5,
                              "the same rounds"))
        rows.append(ratio_row(f"F13 {shape}, 1 MB ÷ 100 KB", shape_sizes["1M"], shape_sizes["100K"], 12))
    window = grown["window"]
    dearest = max(grown["largest"], key=lambda shape: grown["largest"][shape])
    widest = grown["largest"][dearest] / window
    shapes = ", ".join(f"{shape} {size:,}" for shape, size in grown["largest"].items())
    rows.append(Row("F13 largest single parse ÷ a window's width, widest shape", f"{grown['largest'][dearest]:,} characters",
                    f"{window:,} characters", widest, "≤ 4", widest <= 4,
                    f"{dearest}; the largest parse of each shape: {shapes}"))
    for bound, block in figures["F13b"].items():
        at_bound = Samples("ms", block["samples"])
        ordinary = Samples("ms", block["ordinary"])
        met = None
        if at_bound.median is not None and ordinary.median is not None:
            met = at_bound.median < BLOCK_GOAL_MS and ordinary.median < BLOCK_GOAL_MS
        shapes = ", ".join(f"{shape} {fmt(time)} ms" for shape, time in block["shapes"].items())
        rows.append(Row(
            f"F13 one block at the bound of {block['limit']:,} {BOUND_NAMES.get(bound, bound)} ÷ ordinary prose as long",
            at_bound.describe(), ordinary.describe(),
            at_bound.median / ordinary.median if at_bound.median and ordinary.median else None,
            f"each < {BLOCK_GOAL_MS} ms", met,
            f"the dearest shape at the bound, {block['shape']} ({block['characters']:,} characters); "
            f"medians of each shape: {shapes}"))
    return rows
