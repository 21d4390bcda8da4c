"""The benchmark runner: every figure, then one table. Started by bench/run.sh, which builds what it
needs and gives it a display and a network of its own; never part of the tests."""

from __future__ import annotations

import argparse
import os
import platform
import time
from pathlib import Path

from .contenders import Paths
from .conversation_figure import long_conversation
from .explorer_figure import explorer_large_folder
from .flood_figures import flood_figure_rows
from .hostile_figure import hostile_content
from .keeper_figure import keeper_start
from .markdown_figure import markdown_streaming
from .markdown_parse_figure import markdown_parsing
from .runtime_figures import runtime_figures
from .stats import print_table
from .window_page_figure import window_page
from .window_figures import embedded_assets, idle_memory, previews, say, startup_and_memory, waiting_runtime

FIGURES = ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14"]


def main() -> None:
    parser = argparse.ArgumentParser(prog="bench/run.sh", description=__doc__)
    parser.add_argument("--runs", type=int, default=7, help="runs of each contender per figure (at least 7 for the table)")
    parser.add_argument("--idle-minutes", type=float, default=1.0,
                        help="idle time of the F3 idle figure (its goal is for 10 minutes; default 1)")
    parser.add_argument("--only", nargs="+", choices=FIGURES, help="only these figures (F1 and F3 run together)")
    parser.add_argument("--build", type=Path, required=True, help="the release build folder")
    arguments = parser.parse_args()
    root = Path(__file__).resolve().parents[2]
    paths = Paths(root, arguments.build.resolve())
    wanted = set(arguments.only or FIGURES)
    began = time.monotonic()

    rows = []
    if wanted & {"F1", "F3"}:
        say("F1 and F3: first frames and memory")
        rows += startup_and_memory(paths, arguments.runs)
    if "F2" in wanted:
        say("F2: first frame while the runtime is late")
        rows += waiting_runtime(paths, arguments.runs)
    if "F3" in wanted:
        say("F3: memory after idling")
        rows += idle_memory(paths, arguments.idle_minutes * 60)
    if "F4" in wanted:
        rows += embedded_assets(paths)
    if "F5" in wanted:
        say("F5: preview web views")
        rows += previews(paths, arguments.runs)
    if "F6" in wanted:
        say("F6: the stand-in runtime")
        rows += runtime_figures(paths, arguments.runs)
    if "F12" in wanted:
        say("F12: the runtime's start under its keeper")
        rows += keeper_start(paths, arguments.runs)
    if "F10" in wanted:
        say("F10: the stand-in runtime under floods of slow and idle clients")
        rows += flood_figure_rows(paths, arguments.runs)
    if "F7" in wanted:
        say("F7: streaming markdown")
        rows += markdown_streaming(paths)
    if "F8" in wanted:
        say("F8: the explorer with a large folder")
        rows += explorer_large_folder(paths)
    if "F9" in wanted:
        say("F9: a long conversation")
        rows += long_conversation(paths)
    if "F11" in wanted:
        say("F11: hostile content")
        rows += hostile_content(paths)
    if "F13" in wanted:
        say("F13: parsing markdown of 100 KB, 300 KB and 1 MB, and one block at each bound")
        rows += markdown_parsing(paths)
    if "F14" in wanted:
        say("F14: the page in the window beside Chromium")
        rows += window_page(paths)

    network = os.environ.get("QM_BENCH_NETWORK", "unknown")
    print_table(rows, f"Quillmere benchmarks: {os.cpu_count()} cores, {platform.machine()}, "
                      f"load average {os.getloadavg()[0]:.1f}, network: {network}, "
                      f"{(time.monotonic() - began) / 60:.1f} min; medians (min–max, n)")


main()
