"""Programs under measurement: starting them, their process trees, their memory, ending them."""

from __future__ import annotations

import os
import signal
import subprocess
import threading
import time
from pathlib import Path


def _parent_of(pid: int) -> int | None:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # The command name may hold spaces and parentheses; the fields after it do not.
    return int(stat[stat.rindex(")") + 2:].split()[1])


def _all_pids() -> list[int]:
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def command_line(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def program_name(pid: int) -> str:
    """The executable's file name (not the 15-character command name)."""
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return ""


def process_tree(root: int, marker: str | None = None) -> list[int]:
    """`root` and all its descendants, plus every process whose command line holds `marker`
    (for helpers that a program starts detached from itself)."""
    children: dict[int, list[int]] = {}
    pids = _all_pids()
    for pid in pids:
        parent = _parent_of(pid)
        if parent is not None:
            children.setdefault(parent, []).append(pid)
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        if pid in found or not Path(f"/proc/{pid}").exists():
            continue
        found.append(pid)
        stack.extend(children.get(pid, []))
    if marker:
        for pid in pids:
            if pid not in found and marker in command_line(pid):
                found.append(pid)
                stack = list(children.get(pid, []))
                while stack:
                    child = stack.pop()
                    if child not in found:
                        found.append(child)
                        stack.extend(children.get(child, []))
    return found


def pss_kib(pid: int) -> int:
    """Proportional set size of one process in KiB; 0 when it is gone."""
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def rss_kib(pid: int) -> int:
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def is_web_process(pid: int) -> bool:
    return program_name(pid) == "WebKitWebProcess" or "--type=renderer" in command_line(pid)


class Program:
    """One started program: its output lines are kept and can be waited for."""

    def __init__(self, argv: list[str], env: dict[str, str], marker: str | None = None):
        self.marker = marker
        self.started_ms = time.time() * 1000
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self._lines: list[str] = []
        self._changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self) -> None:
        for raw in self.process.stdout:
            with self._changed:
                self._lines.append(raw.decode(errors="replace").rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def wait_for_line(self, matches, timeout: float, start: int = 0):
        """The first output line from `start` on for which `matches` gives a value, or None by the deadline."""
        deadline = time.monotonic() + timeout
        seen = start
        with self._changed:
            while True:
                for line in self._lines[seen:]:
                    value = matches(line)
                    if value is not None:
                        return value
                seen = len(self._lines)
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and seen == len(self._lines)):
                    return None
                self._changed.wait(min(left, 0.5))

    def line_count(self) -> int:
        with self._changed:
            return len(self._lines)

    def tail(self, count: int = 15) -> str:
        with self._changed:
            return "\n".join(self._lines[-count:])

    def send(self, line: str) -> None:
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def tree(self) -> list[int]:
        return process_tree(self.process.pid, self.marker)

    def pss_mib(self, include=lambda pid: True) -> float:
        return sum(pss_kib(pid) for pid in self.tree() if include(pid)) / 1024

    def web_process_count(self) -> int:
        return sum(1 for pid in self.tree() if is_web_process(pid))

    def stop(self) -> None:
        """SIGTERM as a session would, then SIGKILL for whatever of the tree is left."""
        members = self.tree()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        for pid in members + self.tree():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
