"""F12: the stand-in runtime's start under its keeper, as the shell starts it (in a cgroup of its own where one
can be made), ÷ its start without the keeper."""

from __future__ import annotations

import subprocess

from .contenders import Home, Paths
from .stats import Row, Samples, ratio_row
from .window_figures import _rotate

START_TIMEOUT = 60.0
# A start takes a tenth of a second, shorter than a busy machine's hiccups: each run of the runner is this many
# starts each way, so that the medians hold still.
STARTS_PER_RUN = 5


def say(text: str) -> None:
    print(text, flush=True)


def keeper_start(paths: Paths, runs: int) -> list[Row]:
    """Each round starts the runtime once each way, with a fresh data folder, until its first line says that it
    listens (`runtime_start_bench`, the shell's own launcher); STARTS_PER_RUN rounds per run."""
    program = paths.build / "bench" / "runtime_start_bench"
    keeper = paths.runtime.parent / "quillmere-runtime-keeper"
    ready = {"kept": Samples("ms"), "direct": Samples("ms")}
    for round_index in range(runs * STARTS_PER_RUN):
        for mode in _rotate(list(ready), round_index):
            home = Home()
            try:
                result = subprocess.run([str(program), str(paths.runtime), str(keeper), str(home.path / "data"), mode],
                                        capture_output=True, text=True, timeout=START_TIMEOUT, env=home.environment())
            finally:
                home.remove()
            if result.returncode != 0:
                say(f"  round {round_index + 1} {mode}: failed: {result.stderr.strip()}")
                continue
            ready[mode].add(float(result.stdout))
            say(f"  round {round_index + 1} {mode}: ready after {float(result.stdout):.1f} ms")
    return [ratio_row("F12 runtime ready under its keeper ÷ started directly", ready["kept"], ready["direct"], 1.2)]
