"""The frontend's browser benchmarks (`npm run bench:…` in frontend/), run against the build's page server and
stand-in runtime."""

from __future__ import annotations

import json
import os
import re
import subprocess

from .contenders import Paths


def run_frontend_bench(paths: Paths, script: str, timeout: float) -> subprocess.CompletedProcess[str]:
    """Runs `npm run <script>` in frontend/ with the build it measures."""
    environment = dict(os.environ, QM_BUILD_DIR=str(paths.build))
    return subprocess.run(["npm", "run", "--silent", script], cwd=paths.root / "frontend", env=environment,
                          capture_output=True, text=True, timeout=timeout)


def no_figures(what: str, done: subprocess.CompletedProcess[str]) -> RuntimeError:
    return RuntimeError(f"the {what} benchmark gave no figures:\n{done.stdout[-2000:]}{done.stderr[-2000:]}")


def figure_samples(paths: Paths, script: str, figure: str, what: str, timeout: float) -> dict:
    """The samples a benchmark prints as one line `<figure> {json}`."""
    return figure_lines(paths, script, [figure], what, timeout)[figure]


def figure_lines(paths: Paths, script: str, figures: list[str], what: str, timeout: float) -> dict[str, dict]:
    """The samples of each of `figures` that one run of a benchmark prints, each as one line `<figure> {json}`."""
    done = run_frontend_bench(paths, script, timeout)
    # The test runner may end the header before a printed line with its colour codes on that line.
    output = re.sub(r"\x1b\[[0-9;]*m", "", done.stdout)
    lines = {figure: re.search(rf"^{figure} (\{{.*\}})$", output, re.MULTILINE) for figure in figures}
    if done.returncode != 0 or not all(lines.values()):
        raise no_figures(what, done)
    return {figure: json.loads(line.group(1)) for figure, line in lines.items()}
