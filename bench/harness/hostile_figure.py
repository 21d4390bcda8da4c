"""F11: the longest main-thread task while the page shows a corpus of hostile texts, in Chromium."""

from __future__ import annotations

import json
import os
import re
import subprocess

from .contenders import Paths
from .stats import Row, Samples


def hostile_content(paths: Paths) -> list[Row]:
    """Runs the frontend's `npm run bench:hostile` (bench/hostile-content.ts) and reads its samples."""
    environment = dict(os.environ, QM_BUILD_DIR=str(paths.build))
    done = subprocess.run(["npm", "run", "--silent", "bench:hostile"], cwd=paths.root / "frontend",
                          env=environment, capture_output=True, text=True, timeout=5400)
    line = re.search(r"^F11 (\{.*\})$", done.stdout, re.MULTILINE)
    if done.returncode != 0 or not line:
        raise RuntimeError(f"the hostile-content benchmark gave no figures:\n{done.stdout[-2000:]}{done.stderr[-2000:]}")
    runs = json.loads(line.group(1))
    worst = Samples("ms", runs["worst"])
    ordinary = Samples("ms", runs["ordinary"])
    longest = ", ".join(f"{entry['name']} {entry['ms']:.0f} ms" for entry in runs["top"])
    return [Row("F11 longest main-thread task over a hostile corpus", worst.describe(), ordinary.describe(), None,
                "≤ 1000 ms", None if worst.median is None else worst.median <= 1000,
                f"Chromium, optimising compilers on; as an answer, a message and a file; reference: an ordinary long answer; longest: {longest}")]
