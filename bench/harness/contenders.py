"""The three contenders of the window figures, started the same way: a fresh home folder (and
browser profile), the same display, the same frontend build, the same first-frame page script."""

from __future__ import annotations

import os
import re
import shutil
import tempfile
from dataclasses import dataclass
from pathlib import Path

from .processes import Program
from .servers import BundleServer

RUNTIME_PORT = 8767
SHELL_FRAME = re.compile(r"First frame of the (boot page|application root): ([0-9.]+) ms since the epoch")
REPORT_FRAME = re.compile(r"^(?:first-frame )?(boot|root) ([0-9.]+)$")


@dataclass
class Paths:
    root: Path  # the repository
    build: Path  # build/release

    @property
    def shell(self) -> Path:
        return self.build / "bin" / "quillmere"

    @property
    def runtime(self) -> Path:
        return self.build / "bin" / "quillmere-runtime"

    @property
    def bare_shell(self) -> Path:
        return self.build / "bench" / "bare_shell"

    @property
    def preview_host(self) -> Path:
        return self.build / "bench" / "preview_bench_host"

    @property
    def dist(self) -> Path:
        return self.root / "dist"

    @property
    def first_frame_script(self) -> Path:
        return self.root / "src" / "platform" / "gtk" / "first_frame.js"


class Home:
    """A fresh home folder for one run, removed afterwards."""

    def __init__(self):
        self.path = Path(tempfile.mkdtemp(prefix="qm-bench-"))

    def environment(self, extra: dict[str, str] | None = None) -> dict[str, str]:
        env = dict(os.environ)
        env.update(HOME=str(self.path), XDG_DATA_HOME=str(self.path / "data"),
                   XDG_CACHE_HOME=str(self.path / "cache"), XDG_CONFIG_HOME=str(self.path / "config"))
        env.pop("QUILLMERE_FIRST_FRAME_LOG", None)
        env.update(extra or {})
        return env

    def remove(self) -> None:
        shutil.rmtree(self.path, ignore_errors=True)


@dataclass
class Started:
    """A running contender: its program, its home, and what else runs for it (the runtime beside a
    reference)."""

    name: str
    program: Program
    home: Home
    frames: dict[str, float]  # "boot"/"root" -> ms from the program's start
    helpers: list[Program]
    bundle: BundleServer | None = None

    def stop(self) -> None:
        self.program.stop()
        for helper in self.helpers:
            helper.stop()
        if self.bundle:
            self.bundle.close()
        self.home.remove()


def start_runtime(paths: Paths, home: Home, allowed_origin: str | None = None, port: int = RUNTIME_PORT) -> Program:
    """The stand-in runtime by itself (beside a reference); waits until it listens."""
    env = home.environment({"QUILLMERE_DATA_DIR": str(home.path / "runtime-data"),
                            "QUILLMERE_RUNTIME_PORT": str(port)})
    if allowed_origin:
        env["QUILLMERE_RUNTIME_ALLOWED_ORIGINS"] = allowed_origin
    runtime = Program([str(paths.runtime)], env)
    if runtime.wait_for_line(lambda line: line if "listening on" in line else None, 30) is None:
        runtime.stop()
        raise RuntimeError(f"the runtime did not start:\n{runtime.tail()}")
    return runtime


def _frames_from_lines(program: Program, timeout: float, pattern) -> dict[str, float]:
    frames: dict[str, float] = {}

    def match(line: str):
        found = pattern.search(line)
        if found:
            kind = "boot" if found.group(1).startswith("boot") else "root"
            frames.setdefault(kind, float(found.group(2)) - program.started_ms)
            if kind == "root":
                return True
        return None

    program.wait_for_line(match, timeout)
    return frames


def start_ours(paths: Paths, timeout: float, program_path: Path | None = None,
               extra_env: dict[str, str] | None = None) -> Started:
    home = Home()
    env = home.environment({"QUILLMERE_FIRST_FRAME_LOG": "1", **(extra_env or {})})
    program = Program([str(program_path or paths.shell)], env)
    frames = _frames_from_lines(program, timeout, SHELL_FRAME)
    return Started("ours", program, home, frames, [])


def start_bare(paths: Paths, timeout: float) -> Started:
    home = Home()
    runtime = start_runtime(paths, home)
    program = Program([str(paths.bare_shell), str(paths.dist), str(paths.first_frame_script)], home.environment())
    frames = _frames_from_lines(program, timeout, REPORT_FRAME)
    return Started("bare shell", program, home, frames, [runtime])


CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-default-browser-check",
                  "--password-store=basic", "--window-size=1440,900", "--start-maximized"]


def chromium_program() -> str | None:
    return shutil.which("chromium") or shutil.which("chromium-browser")


def start_chromium(paths: Paths, timeout: float) -> Started:
    home = Home()
    bundle = BundleServer(paths.dist, paths.first_frame_script.read_text())
    origin = f"http://127.0.0.1:{bundle.port}"
    runtime = start_runtime(paths, home, allowed_origin=origin)
    profile = home.path / "chromium-profile"
    argv = [chromium_program(), f"--user-data-dir={profile}", *CHROMIUM_FLAGS, f"--app={origin}/"]
    program = Program(argv, home.environment(), marker=str(profile))
    frames: dict[str, float] = {}
    if bundle.wait_for_report("root ", timeout) is not None:
        for report in bundle.take_reports():
            found = REPORT_FRAME.match(report)
            if found:
                frames.setdefault(found.group(1), float(found.group(2)) - program.started_ms)
    return Started("Chromium", program, home, frames, [runtime], bundle)
