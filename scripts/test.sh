#!/usr/bin/env bash
# Builds everything and runs every test layer: the C++ formatting check, the C++ tests (also under
# the sanitizers), the frontend's typecheck, lint and unit tests, the runtime client against the
# stand-in runtime and the browser tests.
#
# Layers that do not depend on each other run side by side, so that one layer's waiting (a test
# waiting on a process or a display, the build's single-threaded frontend step) is another's time:
# the frontend's checks beside the debug build, the sanitizer build beside the debug tests and the
# browser tests. Background work runs at a lower priority than what tests with deadlines need.
# Each layer's output is kept in build/test-logs/ and printed, whole, once the layer is done.
# However this script ends (a failure, SIGTERM, SIGINT, SIGHUP), every layer it started ends with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

cd "$root"

# The processors this run may use: its affinity, bounded by a cgroup's CPU quota where one is set (a
# container limited to two processors still lists every processor of its host).
usable_cpus() {
  local cpus quota period
  cpus=$(nproc)
  if [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]]; then
    quota=$(</sys/fs/cgroup/cpu/cpu.cfs_quota_us) period=$(</sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  if [[ ${quota:-max} =~ ^[0-9]+$ ]] && ((quota > 0 && period > 0)); then
    local limit=$(((quota + period - 1) / period))
    ((limit < cpus)) && cpus=$limit
  fi
  echo "$cpus"
}
jobs=$(usable_cpus)
# A browser test shard spends much of its time waiting on its page, so even one processor is better
# used by two shards (and by the sanitizer build beside them at a lower priority) than by one.
export QM_E2E_SHARDS=${QM_E2E_SHARDS:-$((jobs >= 4 ? jobs / 2 : 2))}
logs="$root/build/test-logs"
rm -rf "$logs"
mkdir -p "$logs"

declare -A layer_pids=()
declare -A layer_started=()

# start_layer NAME NICENESS COMMAND...: runs COMMAND in a session of its own (so that its whole
# process group can be ended), its output in $logs/NAME.log.
start_layer() {
  local name=$1 niceness=$2
  shift 2
  echo "== started: $name"
  layer_started[$name]=$SECONDS
  # The layer's processor time (of every process it waited for) goes to $logs/NAME.times.
  setsid nice -n "$niceness" bash -c '"$@"; status=$?; times >"$0"; exit $status' \
    "$logs/$name.times" "$@" >"$logs/$name.log" 2>&1 </dev/null &
  layer_pids[$name]=$!
}

# cpu_seconds NAME: ", N CPU-s" from the layer's `times` report (user plus system of its children).
cpu_seconds() {
  [[ -s $logs/$1.times ]] || return 0
  sed -n 2p "$logs/$1.times" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, a, /m|s/); t += a[1] * 60 + a[2] } printf ", %d CPU-s", t }'
}

# finish_layer NAME: waits for the layer, prints its output and fails when it failed.
finish_layer() {
  local name=$1 status=0
  wait "${layer_pids[$name]}" || status=$?
  unset "layer_pids[$name]"
  echo "== $name: $( ((status == 0)) && echo passed || echo "FAILED (exit code $status)") after $((SECONDS - layer_started[$name])) s$(cpu_seconds "$name")"
  cat "$logs/$name.log"
  if ((status != 0)); then
    echo "== $name FAILED; its output is above and in $logs/$name.log" >&2
    exit "$status"
  fi
}

# run_layer NAME COMMAND...: a layer in the foreground, still ended with the script.
run_layer() {
  local name=$1
  shift
  start_layer "$name" 0 "$@"
  finish_layer "$name"
}

end_layers() {
  local pid
  trap - EXIT TERM INT HUP
  ((${#layer_pids[@]})) || return 0
  echo "== ending: ${!layer_pids[*]}" >&2
  for pid in "${layer_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  # The browser tests' runner ends its shards' trees itself; give it and the others a moment to end.
  for _ in $(seq 50); do
    local alive=0
    for pid in "${layer_pids[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.2
  done
  for pid in "${layer_pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  wait || true
}
trap end_layers EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

echo "== C++ formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# The frontend's checks need no C++ build: they fill the cores the debug build leaves idle.
start_layer frontend 5 bash -c 'cd frontend && npm run --silent typecheck && npm run --silent lint && npm test --silent'

# Every C++ test runs once: the unit and runtime tests under the sanitizers, the window and package
# tests (which need GTK, so no sanitizer build of them) in the debug build, which also gives the
# frontend's tests their runtime. Line tables are all the tests' reports need of debug information.
debug_info="-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1"
# A fresh build compiles each target's files in batches (a unity build): the headers they share are
# compiled once a batch rather than once a file. Batches of 64 take a quarter less processor time than
# batches of 16, and the targets still give a large machine enough batches to build side by side.
unity="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=64"
run_layer debug-build bash -c "cmake --preset debug $debug_info $unity -DQM_BUILD_UNIT_TESTS=OFF >/dev/null &&
  cmake --build --preset debug -j $jobs"

# The sanitizer build waits for the cores at the lowest priority: the tests beside it have deadlines.
# Its own tests have deadlines too, so they run at full priority once the browser tests are done; a
# starved test ends at its time-out however sound the code is.
start_layer sanitize-build 15 bash -c "cmake --preset sanitize $debug_info $unity >/dev/null &&
  cmake --build --preset sanitize -j $jobs"

# Most C++ tests wait on processes, sockets or a display rather than compute; the display tests run alone.
# Each way of ending the shell is tried once here (every start of the shell costs seconds of a small
# machine); the smoke test's own default repeats them to catch what fails one time in several.
SIDECAR_EXIT_REPEAT=${SIDECAR_EXIT_REPEAT:-1} run_layer debug-tests ctest --preset debug -j $((jobs * 2))

finish_layer frontend

run_layer integration bash -c 'cd frontend && npm run --silent test:integration'

# In shards side by side, each in a network namespace of its own where one can be made.
run_layer browser bash -c 'cd frontend && npm run --silent test:e2e:shards'

finish_layer sanitize-build
run_layer sanitize-tests ctest --preset sanitize -j $((jobs * 2))
echo "== every test layer passed in $SECONDS s"
