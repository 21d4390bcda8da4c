"""F7: streaming a long answer into chat markdown, per update, against parsing the whole content again."""

from __future__ import annotations

import re

from .contenders import Paths
from .frontend_bench import no_figures, run_frontend_bench
from .stats import Row

_LAST_QUARTER = r"{}:\s+[\d.]+ ms \(last quarter ([\d.]+) ms\)"
_QUARTERS = r"{} per update, first quarter: ([\d.]+) ms, last quarter: ([\d.]+) ms"


def markdown_streaming(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:markdown` (bench/markdown-streaming-browser.ts, Debian's Chromium)
    and reads its figures."""
    done = run_frontend_bench(paths, "bench:markdown", timeout=1800)
    streaming = re.search(_LAST_QUARTER.format("MarkdownContent streaming"), done.stdout)
    whole = re.search(_LAST_QUARTER.format("whole document"), done.stdout)
    if done.returncode != 0 or not streaming or not whole:
        raise no_figures("markdown", done)
    ours, reference = float(streaming.group(1)), float(whole.group(1))
    ratio = ours / reference
    rows = [Row("F7 markdown streaming, per update ÷ whole document", f"{ours:.2f} ms", f"{reference:.2f} ms",
                ratio, "≤ 0.1", ratio <= 0.1, "Chromium, to layout; mean over the last quarter of the deltas of a !long answer")]
    # Shown beside the figure: the least that any way of keeping blocks costs on this answer, and whether
    # an update stays as cheap while one table or list grows long.
    floor = re.search(r"parsed once and appended.*: last quarter ([\d.]+) ms, ratio ([\d.]+)", done.stdout)
    if floor:
        rows.append(Row("F7 each delta's own text parsed once and appended ÷ whole document", f"{float(floor.group(1)):.2f} ms",
                        f"{reference:.2f} ms", float(floor.group(2)), "—", None, "the least any kept blocks can cost"))
    growing = re.search(_QUARTERS.format("streaming"), done.stdout)
    if growing:
        first, last = float(growing.group(1)), float(growing.group(2))
        rows.append(Row("F7 streaming a 300-row table and a 200-item list, last quarter ÷ first quarter",
                        f"{last:.2f} ms", f"{first:.2f} ms", last / first, "—", None, "per update, to layout"))
    return rows
