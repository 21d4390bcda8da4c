"""F14: the page in the real window beside Chromium on the same page, in the same run: streaming, typing, scrolling,
a long answer formatted after a reload and a long answer's finish; the window with the compositing the shell chooses on this machine, and with
the engine's own beside it."""

from __future__ import annotations

from .contenders import Paths
from .frontend_bench import figure_samples
from .stats import Row, Samples, ratio_row

WINDOW = "window"
ENGINE_DEFAULT = "window, engine's default"
CHROMIUM = "Chromium"
STREAMS = ["paragraphs", "a list of 150,000 items", "a table"]


def _stream_samples(rounds: list[dict], shape: str, key: str, unit: str) -> Samples:
    samples = Samples(unit)
    for figures in rounds:
        stream = figures["streams"].get(shape)
        if not stream:
            continue
        if key == "fps":
            samples.add(stream["frames"] / (stream["durationMs"] / 1000) if stream["durationMs"] else None)
        else:
            samples.add(stream[key])
    return samples


def _letter_samples(rounds: list[dict], shape: str) -> Samples:
    """Every typed letter's delay until painted, over the rounds."""
    return Samples("ms", [delay for figures in rounds for delay in figures["streams"].get(shape, {}).get("letterDelaysMs", [])])


def _samples(rounds: list[dict], part: str, key: str, unit: str, scale: float = 1.0) -> Samples:
    return Samples(unit, [figures[part][key] / scale for figures in rounds])


def _at_least_row(figure: str, ours: Samples, reference: Samples, limit: float, note: str = "") -> Row:
    """Ours ÷ reference on the medians; met when the ratio is at least `limit`."""
    ratio = ours.median / reference.median if ours.median is not None and reference.median else None
    return Row(figure, ours.describe(), reference.describe(), ratio, f"≥ {limit:g}",
               None if ratio is None else ratio >= limit, note)


def _gap_row(figure: str, ours: Samples, reference: Samples, note: str) -> Row:
    """The longest gap ÷ Chromium's, at most 2, and no gap of the window over a second in any round."""
    row = ratio_row(figure, ours, reference, 2, note)
    if row.met is not None and ours.values:
        row.met = row.met and max(ours.values) <= 1000
        row.goal = "≤ 2, none > 1 s"
    return row


def _rows_for(name: str, runs: dict, with_goals: bool) -> list[Row]:
    ours, chromium = runs[name], runs[CHROMIUM]
    label = "window" if name == WINDOW else "window with the engine's default compositing"
    rows: list[Row] = []
    for shape in STREAMS:
        gap_ours = _stream_samples(ours, shape, "longestGapMs", "ms")
        gap_reference = _stream_samples(chromium, shape, "longestGapMs", "ms")
        over = sum(figures["streams"].get(shape, {}).get("gapsOver200", 0) for figures in ours)
        lost = sum(figures["streams"].get(shape, {}).get("lettersLost", 0) for figures in ours)
        gap_note = f"{over} gaps over 200 ms in all rounds of the {label}"
        fps_ours = _stream_samples(ours, shape, "fps", "fps")
        fps_reference = _stream_samples(chromium, shape, "fps", "fps")
        letters_ours, letters_reference = _letter_samples(ours, shape), _letter_samples(chromium, shape)
        letter_note = "a letter a second, from the key to the frame that shows it; all letters of all rounds" + (
            f"; {lost} letters not seen painted" if lost else "")
        if with_goals:
            rows.append(_gap_row(f"F14 {shape} streaming: longest frame gap, {label} ÷ Chromium", gap_ours,
                                 gap_reference, gap_note))
            rows.append(_at_least_row(f"F14 {shape} streaming: frames a second, {label} ÷ Chromium", fps_ours,
                                      fps_reference, 0.5))
        else:
            rows.append(Row(f"F14 {shape} streaming: longest frame gap, {label} ÷ Chromium", gap_ours.describe(),
                            gap_reference.describe(), _ratio(gap_ours, gap_reference), "—", None, gap_note))
            rows.append(Row(f"F14 {shape} streaming: frames a second, {label} ÷ Chromium", fps_ours.describe(),
                            fps_reference.describe(), _ratio(fps_ours, fps_reference), "—", None))
        rows.append(Row(f"F14 {shape} streaming: a typed letter until painted, {label} ÷ Chromium",
                        letters_ours.describe(), letters_reference.describe(), _ratio(letters_ours, letters_reference),
                        "—", None, letter_note))
    answer_ours = Samples("s", [figures["streams"][shape]["answerMs"] / 1000 for figures in ours for shape in STREAMS
                                if shape in figures["streams"]])
    answer_reference = Samples("s", [figures["streams"][shape]["answerMs"] / 1000 for figures in chromium
                                     for shape in STREAMS if shape in figures["streams"]])
    rows.append(Row(f"F14 the three answers streamed, until finished, {label} ÷ Chromium", answer_ours.describe(),
                    answer_reference.describe(), _ratio(answer_ours, answer_reference), "—", None,
                    "from the send until the answer shows as finished"))
    duration_ours = _samples(ours, "scroll", "durationMs", "s", 1000)
    duration_reference = _samples(chromium, "scroll", "durationMs", "s", 1000)
    scroll_note = "500 messages, from the end to the top, 600 px a frame"
    if with_goals:
        rows.append(ratio_row(f"F14 500 messages scrolled to the top: duration, {label} ÷ Chromium", duration_ours,
                              duration_reference, 1.5, scroll_note))
    else:
        rows.append(Row(f"F14 500 messages scrolled to the top: duration, {label} ÷ Chromium", duration_ours.describe(),
                        duration_reference.describe(), _ratio(duration_ours, duration_reference), "—", None,
                        scroll_note))
    bare_ours = _samples(ours, "scroll", "bareDurationMs", "s", 1000)
    bare_reference = _samples(chromium, "scroll", "bareDurationMs", "s", 1000)
    rows.append(Row(f"F14 a bare scroller of the same place scrolled to the top in as many frames: duration, {label} ÷ Chromium",
                    bare_ours.describe(), bare_reference.describe(), _ratio(bare_ours, bare_reference), "—", None,
                    "plain paragraphs, nothing mounting: what the engine itself takes for the same scroll"))
    frame_ours, frame_reference = _samples(ours, "scroll", "longestFrameMs", "ms"), _samples(chromium, "scroll", "longestFrameMs", "ms")
    rows.append(Row(f"F14 500 messages scrolled to the top: longest frame, {label} ÷ Chromium", frame_ours.describe(),
                    frame_reference.describe(), _ratio(frame_ours, frame_reference), "—", None))
    formatted_ours = _samples(ours, "documentation", "formattedMs", "ms")
    formatted_reference = _samples(chromium, "documentation", "formattedMs", "ms")
    over = sum(figures["documentation"]["gapsOver200"] for figures in ours)
    over_reference = sum(figures["documentation"]["gapsOver200"] for figures in chromium)
    rows.append(Row(f"F14 300 KB of documentation formatted after a reload, {label} ÷ Chromium",
                    formatted_ours.describe(), formatted_reference.describe(), _ratio(formatted_ours, formatted_reference),
                    "—", None, f"from the reload until the answer is formatted in view; gaps over 200 ms in all rounds: "
                               f"{over} in the {label}, {over_reference} in Chromium"))
    rows.append(_finish_row(ours, chromium, label, with_goals))
    return rows


def _finish_row(ours: list[dict], chromium: list[dict], label: str, with_goals: bool) -> Row:
    """The longest frame gap across a 1 MB answer's finish, the view following its end."""
    gap_ours = Samples("ms", [figures["finish"]["longestGapMs"] for figures in ours if "finish" in figures])
    gap_reference = Samples("ms", [figures["finish"]["longestGapMs"] for figures in chromium if "finish" in figures])
    formatted = ", ".join(f"{figures['finish']['formattedMs']:.0f}" for figures in ours if "finish" in figures)
    note = (f"from the last frame before the answer shows finished until 2 s after it is formatted in view; the {label} "
            f"formatted it in view {formatted} ms after it showed finished")
    figure = f"F14 a 1 MB answer's finish: longest frame gap, {label} ÷ Chromium"
    if with_goals:
        return ratio_row(figure, gap_ours, gap_reference, 2, note)
    return Row(figure, gap_ours.describe(), gap_reference.describe(), _ratio(gap_ours, gap_reference), "—", None, note)


def _ratio(ours: Samples, reference: Samples) -> float | None:
    return ours.median / reference.median if ours.median is not None and reference.median else None


def window_page(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:window` (bench/window-figures.ts) and reads its samples."""
    runs = figure_samples(paths, "bench:window", "F14", "window figures", timeout=6 * 3600)["rounds"]
    return _rows_for(WINDOW, runs, True) + _rows_for(ENGINE_DEFAULT, runs, False)
