"""F9: a conversation of 500 messages against one of 10, in Chromium against the stand-in runtime."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_samples
from .stats import Row, Samples, ratio_row


def long_conversation(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:conversation` (bench/long-conversation.ts) and reads its samples."""
    runs = figure_samples(paths, "bench:conversation", "F9", "long-conversation", timeout=3600)

    def samples(messages: str, key: str, unit: str, scale: float = 1.0) -> Samples:
        return Samples(unit, [entry[key] / scale for entry in runs[messages]])

    elements = {size: Samples("", [entry["elements"] for entry in runs[size]]).median for size in ("500", "10")}
    note = f"Chromium; transcript elements {elements['500']:.0f} vs {elements['10']:.0f}"
    frame = samples("500", "longestFrameMs", "ms")
    worst = frame.median
    return [
        ratio_row("F9 long conversation: first paint, 500 ÷ 10 messages", samples("500", "paintMs", "ms"),
                  samples("10", "paintMs", "ms"), 3, note),
        Row("F9 long conversation: longest scroll frame, 500 messages", frame.describe(),
            samples("10", "longestFrameMs", "ms").describe(), None, "≤ 50 ms", None if worst is None else worst <= 50,
            f"bottom to top, {runs.get('step', 100)} px a frame"),
        ratio_row("F9 long conversation: JS heap, 500 ÷ 10 messages", samples("500", "heapBytes", "MB", 1_048_576),
                  samples("10", "heapBytes", "MB", 1_048_576), 5, "after a garbage collection"),
    ]
