"""F8: the resource pane's explorer with a folder of 10,000 files, in Chromium against the stand-in runtime."""

from __future__ import annotations

import re

from .contenders import Paths
from .frontend_bench import no_figures, run_frontend_bench
from .stats import Row

_MS = r"([\d.]+) ms"


def explorer_large_folder(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:explorer` (bench/explorer-large-folder.ts) and reads its figures."""
    done = run_frontend_bench(paths, "bench:explorer", timeout=1800)
    line = re.search(r"^tenk \| 10000 \| (.*)$", done.stdout, re.MULTILINE)
    if done.returncode != 0 or not line:
        raise no_figures("explorer", done)
    cells = [cell.strip() for cell in line.group(1).split("|")]
    times = [float(match.group(1)) for cell in (cells[0], *cells[1:3], *cells[4:7]) if (match := re.fullmatch(_MS, cell))]
    slowest = max(times)
    frame = float(re.fullmatch(_MS, cells[7]).group(1))
    note = f"open, load more, collapse, expand, hidden toggle; {cells[8]} row elements"
    return [Row("F8 explorer, 10,000 files: slowest paint", f"{slowest:.1f} ms", "—", None, "≤ 100 ms", slowest <= 100, note),
            Row("F8 explorer, 10,000 files: longest scroll frame", f"{frame:.1f} ms", "—", None, "≤ 50 ms", frame <= 50)]
