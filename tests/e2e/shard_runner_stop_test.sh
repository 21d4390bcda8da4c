#!/usr/bin/env bash
# Stopping the browser tests' runner (SIGTERM, as a CI job's timeout or a person's kill does) while a
# test file runs leaves nothing of that run alive: no runtime, no page server, no Chromium.
# The run's processes are told apart from every other on the machine by a temporary folder of their
# own (TMPDIR, which each of them inherits and under which the runtime's data folder and the
# browser's profile are made), not by names or timing.
#
#   shard_runner_stop_test.sh FRONTEND_DIR BUILD_DIR
set -euo pipefail
frontend=$1
build=$2
own_loopback="$(dirname "$0")/../smoke/own_loopback.sh"

if ! "$own_loopback" true 2>/dev/null; then
  echo "SKIPPED: without a network namespace of its own the run would take the runtime's port 8767 from the machine" >&2
  exit 77
fi

marker=$(mktemp -d /tmp/qm-runner-stop-XXXXXX)
runner=
cleanup() {
  [[ -n $runner ]] && kill -KILL "$runner" 2>/dev/null
  rm -rf "$marker"
}
trap cleanup EXIT

# The processes whose environment holds the run's TMPDIR, one "pid program command" a line.
run_processes() {
  python3 - "TMPDIR=$marker" <<'SCAN'
import os, sys
wanted = sys.argv[1].encode()
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            if wanted not in environ.read().split(b"\0"):
                continue
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            command = cmdline.read().replace(b"\0", b" ").decode(errors="replace")[:160]
        print(pid, os.path.basename(os.readlink(f"/proc/{pid}/exe")), command)
    except OSError:
        pass  # ended while being looked at
SCAN
}

# Counts the run's processes whose program has the given name.
count_named() {
  run_processes | awk -v name="$1" '$2 == name' | wc -l
}

cd "$frontend"
TMPDIR=$marker QM_BUILD_DIR=$build QM_E2E_LOG_DIR=$marker/logs node e2e/run_shards.mjs --shards 1 e2e/settings.e2e.ts >"$marker/runner.log" 2>&1 &
runner=$!

# Mid-run: the file's runtime and its browser are both up (the runtime starts first, then the browser).
for ((waited = 0; ; waited++)); do
  if (($(count_named quillmere-runtime) > 0 && $(count_named chromium) > 0)); then
    break
  fi
  if ! kill -0 "$runner" 2>/dev/null || ((waited >= 1800)); then
    echo "FAIL: the run never had its runtime and browser up together" >&2
    cat "$marker/runner.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "running: $(count_named quillmere-runtime) runtime(s), $(count_named chromium) Chromium process(es)"

kill -TERM "$runner"
status=0
wait "$runner" || status=$?
runner=
if ((status != 143)); then
  echo "FAIL: the runner ended with $status, not as stopped by SIGTERM (143)" >&2
  cat "$marker/runner.log" >&2
  exit 1
fi

# The runner ends only once its shards' trees are gone: nothing may be left now, not a moment later.
left=$(run_processes)
if [[ -n $left ]]; then
  echo "FAIL: processes of the stopped run are still alive:" >&2
  echo "$left" >&2
  exit 1
fi
echo "PASS: nothing of the stopped run is left"
