"""Samples, ratios and the result table."""

from __future__ import annotations

import statistics
from dataclasses import dataclass, field


@dataclass
class Samples:
    """Repeated measurements of one quantity, in one unit."""

    unit: str
    values: list[float] = field(default_factory=list)

    def add(self, value: float | None) -> None:
        if value is not None:
            self.values.append(value)

    @property
    def median(self) -> float | None:
        return statistics.median(self.values) if self.values else None

    def describe(self) -> str:
        if not self.values:
            return "no result"
        return f"{fmt(self.median)} {self.unit} ({fmt(min(self.values))}–{fmt(max(self.values))}, n={len(self.values)})"


def fmt(value: float) -> str:
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


@dataclass
class Row:
    figure: str
    ours: str
    reference: str
    ratio: float | None
    goal: str
    met: bool | None
    note: str = ""


def ratio_row(figure: str, ours: Samples, reference: Samples, limit: float, note: str = "") -> Row:
    """Ours ÷ reference on the medians; met when the ratio is at most `limit`."""
    ratio = None
    if ours.median is not None and reference.median:
        ratio = ours.median / reference.median
    return Row(figure, ours.describe(), reference.describe(), ratio, f"≤ {limit:g}",
               None if ratio is None else ratio <= limit, note)


def count_row(figure: str, count: Samples, limit: int, note: str = "") -> Row:
    """A count (not a ratio), met when its largest value is at most `limit`."""
    worst = max(count.values) if count.values else None
    shown = "no result" if worst is None else f"{worst:.0f} {count.unit} at most (n={len(count.values)})"
    return Row(figure, shown, "—", None, f"≤ {limit}",
               None if worst is None else worst <= limit, note)


def print_table(rows: list[Row], header: str) -> None:
    columns = ["figure", "ours", "reference", "ratio", "goal", "met"]
    cells = [[r.figure, r.ours, r.reference, "—" if r.ratio is None else f"{r.ratio:.2f}", r.goal,
              ("—" if r.goal == "—" else "?") if r.met is None else ("yes" if r.met else "NO")] for r in rows]
    widths = [max(len(columns[i]), *(len(c[i]) for c in cells)) for i in range(len(columns))]
    line = lambda values: "| " + " | ".join(v.ljust(w) for v, w in zip(values, widths)) + " |"
    print()
    print(header)
    print(line(columns))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for c in cells:
        print(line(c))
    notes = [(r.figure, r.note) for r in rows if r.note]
    if notes:
        print()
        for figure, note in notes:
            print(f"- {figure}: {note}")
