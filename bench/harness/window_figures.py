"""F1 to F5: first frames, memory, embedded assets and preview web views."""

from __future__ import annotations

import os
import re
import shutil
import time
from pathlib import Path

from .contenders import Home, Paths, Started, chromium_program, start_bare, start_chromium, start_ours
from .processes import Program, program_name
from .servers import ControlServer
from .stats import Row, Samples, count_row, ratio_row

FRAME_TIMEOUT = 90.0
# The main script module of the product this one is measured against, in bytes as built (not compressed).
REFERENCE_MAIN_MODULE_BYTES = 1_522_812
SETTLE_AFTER_FRAME = 3.0


def say(text: str) -> None:
    print(text, flush=True)


def _is_runtime(pid: int) -> bool:
    return program_name(pid) == "quillmere-runtime"


def _rotate(items: list, round_index: int) -> list:
    """The contenders in a different order every round, so that none always goes first."""
    shift = round_index % len(items)
    return items[shift:] + items[:shift]


def startup_and_memory(paths: Paths, runs: int) -> list[Row]:
    """F1 and F3 at 3 s, from the same runs: each round starts every contender once, one at a time."""
    contenders = [("ours", start_ours), ("bare shell", start_bare)]
    if chromium_program():
        contenders.append(("Chromium", start_chromium))
    boot = {name: Samples("ms") for name, _ in contenders}
    root = {name: Samples("ms") for name, _ in contenders}
    memory = {name: Samples("MiB") for name, _ in contenders}
    ours_shell_only = Samples("MiB")
    ours_runtime = Samples("MiB")
    for round_index in range(runs):
        for name, start in _rotate(contenders, round_index):
            started: Started | None = None
            try:
                started = start(paths, FRAME_TIMEOUT)
                if "root" not in started.frames:
                    say(f"  {name}: no first frame of the root within {FRAME_TIMEOUT:.0f} s\n{started.program.tail()}")
                    continue
                boot[name].add(started.frames.get("boot"))
                root[name].add(started.frames["root"])
                time.sleep(SETTLE_AFTER_FRAME)
                memory[name].add(started.program.pss_mib())
                if name == "ours":
                    ours_shell_only.add(started.program.pss_mib(lambda pid: not _is_runtime(pid)))
                    ours_runtime.add(started.program.pss_mib(_is_runtime))
                say(f"  round {round_index + 1} {name}: boot {started.frames.get('boot', float('nan')):.0f} ms, "
                    f"root {started.frames['root']:.0f} ms, {memory[name].values[-1]:.0f} MiB")
            except Exception as failure:  # one failed run must not end the benchmark
                say(f"  {name}: {failure}")
            finally:
                if started:
                    started.stop()

    rows = [
        ratio_row("F1 first frame of the root ÷ bare shell", root["ours"], root["bare shell"], 1.15),
        ratio_row("F1 boot page's first frame ÷ bare shell", boot["ours"], boot["bare shell"], 1.15,
                  "no goal of its own; the root's goal is applied"),
        ratio_row("F3 memory 3 s after the frame, whole tree ÷ bare shell", memory["ours"], memory["bare shell"], 1.15,
                  "ours counts shell, web processes and the runtime; the reference's runtime runs apart"),
        ratio_row("F3 memory, without the runtime ÷ bare shell", ours_shell_only, memory["bare shell"], 1.15),
        Row("F3 the runtime alone", ours_runtime.describe(), "—", None, "—", None),
    ]
    if chromium_program():
        rows.insert(1, ratio_row("F1 first frame of the root ÷ Chromium", root["ours"], root["Chromium"], 1.0))
        rows.insert(3, ratio_row("F1 boot page's first frame ÷ Chromium", boot["ours"], boot["Chromium"], 1.0,
                                 "no goal of its own; the root's goal is applied"))
        rows.insert(-1, ratio_row("F3 memory, whole tree ÷ Chromium", memory["ours"], memory["Chromium"], 0.8))
    else:
        rows.append(Row("F1/F3 against Chromium", "—", "not installed", None, "—", None))
    return rows


def _delayed_shell(paths: Paths, folder: Path) -> Path:
    """A copy of the shell whose runtime (the program beside it, under the keeper beside it) waits
    BENCH_RUNTIME_DELAY seconds before it starts, so that /health answers only then."""
    shell = folder / "quillmere"
    keeper = paths.runtime.parent / "quillmere-runtime-keeper"
    for original, copy in ((paths.shell, shell), (keeper, folder / keeper.name)):
        try:
            os.link(original, copy)
        except OSError:
            shutil.copy2(original, copy)
    wrapper = folder / "quillmere-runtime"
    wrapper.write_text(f'#!/bin/sh\nsleep "${{BENCH_RUNTIME_DELAY:-0}}"\nexec "{paths.runtime}" "$@"\n')
    wrapper.chmod(0o755)
    return shell


def waiting_runtime(paths: Paths, runs: int) -> list[Row]:
    """F2: the root's first frame with a runtime that answers only after 5 s ÷ with a ready one."""
    folder = Home()
    shell = _delayed_shell(paths, folder.path)
    kinds = [("ready", "0"), ("delayed", "5")]
    frames = {kind: Samples("ms") for kind, _ in kinds}
    try:
        for round_index in range(runs):
            for kind, delay in _rotate(kinds, round_index):
                started = start_ours(paths, FRAME_TIMEOUT, shell, {"BENCH_RUNTIME_DELAY": delay})
                try:
                    frames[kind].add(started.frames.get("root"))
                    say(f"  round {round_index + 1} runtime {kind}: root {started.frames.get('root', float('nan')):.0f} ms")
                finally:
                    started.stop()
    finally:
        folder.remove()
    return [ratio_row("F2 first frame, runtime 5 s late ÷ ready", frames["delayed"], frames["ready"], 1.05)]


def idle_memory(paths: Paths, idle_seconds: float) -> list[Row]:
    """F3 after idling: one run of ours, its memory 3 s after the frame and after `idle_seconds` more."""
    started = start_ours(paths, FRAME_TIMEOUT)
    early, late = Samples("MiB"), Samples("MiB")
    try:
        if "root" in started.frames:
            time.sleep(SETTLE_AFTER_FRAME)
            early.add(started.program.pss_mib())
            say(f"  idling {idle_seconds:.0f} s")
            time.sleep(idle_seconds)
            late.add(started.program.pss_mib())
    finally:
        started.stop()
    label = f"{idle_seconds / 60:g} min" if idle_seconds >= 60 else f"{idle_seconds:.0f} s"
    note = "" if idle_seconds >= 600 else f"idled {label}, not the goal's 10 min (bench/run.sh --idle-minutes 10)"
    return [ratio_row(f"F3 memory after {label} idle ÷ at 3 s (one run)", late, early, 1.3, note)]


def embedded_assets(paths: Paths) -> list[Row]:
    """F4: bytes stored in the executable ÷ the build's bytes, over the whole asset table."""
    generated = paths.build / "src" / "embedded" / "EMBEDDED_FRONTEND_ASSETS.cpp"
    text = generated.read_text()
    stored = {int(index): body.count("\\x") for index, body in
              re.findall(r"constexpr char FILE_(\d+)\[\] = (.*?);\n", text, re.S)}
    table = re.search(r"constexpr EmbeddedAsset FILES\[\] = \{(.*?)\};", text, re.S).group(1)
    entries = re.findall(r'\{ ((?:"[^"]*"\s*)+), \{ FILE_(\d+),', table)
    raw_total = stored_total = 0
    for literal, index in entries:
        path = bytes.fromhex("".join(re.findall(r"\\x([0-9a-f]{2})", literal))).decode()
        raw_total += (paths.dist / path.lstrip("/")).stat().st_size
        stored_total += stored[int(index)]
    main_module = max((paths.dist / "assets").glob("index-*.js"), key=lambda file: file.stat().st_size)
    main_size = main_module.stat().st_size
    ratio = stored_total / raw_total
    return [Row("F4 embedded assets, Brotli ÷ raw", f"{stored_total / 1024:.0f} KiB stored",
                f"{raw_total / 1024:.0f} KiB raw ({len(entries)} files)", ratio, "≤ 0.3", ratio <= 0.3),
            Row("F4 main script module, raw bytes", f"{main_size:,} B ({main_module.name})",
                f"{REFERENCE_MAIN_MODULE_BYTES:,} B", main_size / REFERENCE_MAIN_MODULE_BYTES, "—", None,
                "lazy modules (PDF preview, worker, dialog) are not in it")]


PREVIEWS = 4
SHOWN = {"x": 100, "y": 100, "width": 640, "height": 400}
PREVIEW_SETTLE = 3.0


def _wait_for_web_processes(program: Program, at_most: int, timeout: float) -> int:
    deadline = time.monotonic() + timeout
    while True:
        count = program.web_process_count()
        if count <= at_most or time.monotonic() > deadline:
            return count
        time.sleep(0.1)


def _ours_previews(paths: Paths, site_page: bytes) -> tuple[float | None, int | None]:
    control = ControlServer(site_page)
    home = Home()
    program = Program([str(paths.preview_host)], home.environment({"QM_SMOKE_REPORT_PORT": str(control.port)}))
    try:
        if control.next_answer(FRAME_TIMEOUT) != "ready":
            raise RuntimeError(f"the preview host did not start:\n{program.tail()}")
        time.sleep(PREVIEW_SETTLE)
        before, processes_before = program.pss_mib(), program.web_process_count()
        for index in range(1, PREVIEWS + 1):
            order = {"command": "create", "label": f"preview-bench-{index}", "url": control.site_url(), "epoch": 1}
            if index == PREVIEWS:
                order["bounds"] = SHOWN
            control.orders.put(order)
            answer = control.next_answer(60)
            if answer != "created":
                raise RuntimeError(f"preview {index}: {answer}")
        time.sleep(PREVIEW_SETTLE)
        added = (program.pss_mib() - before) / PREVIEWS
        control.orders.put({"command": "close_all"})
        if control.next_answer(60) != "closed":
            raise RuntimeError("preview_webview_close_all did not answer")
        left = _wait_for_web_processes(program, processes_before, 10) - processes_before
        control.orders.put({"command": "stop"})
        return added, left
    finally:
        program.stop()
        control.close()
        home.remove()


def _bare_previews(paths: Paths, site_page: bytes) -> float | None:
    control = ControlServer(site_page)  # only its page is used
    home = Home()
    program = Program([str(paths.bare_shell), str(paths.root / "bench" / "preview_host" / "page")], home.environment())
    try:
        time.sleep(PREVIEW_SETTLE)
        before = program.pss_mib()
        for index in range(1, PREVIEWS + 1):
            bounds = SHOWN if index == PREVIEWS else {"x": -10000, "y": -10000, "width": 1, "height": 1}
            start = program.line_count()
            program.send(f"add {control.site_url()} {bounds['x']} {bounds['y']} {bounds['width']} {bounds['height']}")
            if program.wait_for_line(lambda line: line if line.startswith("loaded") else None, 60, start) is None:
                raise RuntimeError(f"extra view {index} did not load:\n{program.tail()}")
        time.sleep(PREVIEW_SETTLE)
        return (program.pss_mib() - before) / PREVIEWS
    finally:
        program.stop()
        control.close()
        home.remove()


def previews(paths: Paths, runs: int) -> list[Row]:
    """F5: memory added per preview web view ÷ per extra view of the bare shell; web processes left
    for previews after preview_webview_close_all."""
    site_page = (paths.root / "tests" / "smoke" / "preview_site" / "first.html").read_bytes()
    ours, bare, left = Samples("MiB"), Samples("MiB"), Samples("processes")
    for round_index in range(runs):
        for name in _rotate(["ours", "bare shell"], round_index):
            try:
                if name == "ours":
                    added, remaining = _ours_previews(paths, site_page)
                    ours.add(added)
                    left.add(remaining)
                    say(f"  round {round_index + 1} ours: {added:.1f} MiB per preview, {remaining} left after closing")
                else:
                    added = _bare_previews(paths, site_page)
                    bare.add(added)
                    say(f"  round {round_index + 1} bare shell: {added:.1f} MiB per extra view")
            except Exception as failure:
                say(f"  {name}: {failure}")
    return [ratio_row("F5 memory per preview ÷ per extra view of the bare shell", ours, bare, 1.1),
            count_row("F5 web processes left after preview_webview_close_all", left, 0)]
