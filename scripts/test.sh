#!/usr/bin/env bash
# Builds everything and runs every test layer: the C++ formatting check, the C++ tests (also under
# the sanitizers), the frontend's typecheck, lint and unit tests, the runtime client against the
# stand-in runtime and the browser tests.
#
# Layers that do not depend on each other run side by side, so that one layer's waiting (a test
# waiting on a process or a display, the build's single-threaded frontend step) is another's time:
# the frontend's checks beside the debug build and the browser tests, the sanitizer build beside the
# debug tests and the browser tests. Background work runs at a lower priority than what tests with
# deadlines need.
# Each layer's output is kept in build/test-logs/ and printed, whole, once the layer is done
# (scripts/lib/layers.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
source "$root/scripts/lib/layers.sh"

jobs=$(usable_cpus)
# A browser test shard spends much of its time waiting on its page, so even one processor is better
# used by two shards (and by the sanitizer build beside them at a lower priority) than by one.
export QM_E2E_SHARDS=${QM_E2E_SHARDS:-$((jobs >= 4 ? jobs / 2 : 2))}
logs="$root/build/test-logs"
rm -rf "$logs"
mkdir -p "$logs"

# Line tables are all the tests' reports need of debug information.
debug_info="-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1"
# A fresh build compiles each target's files in batches (a unity build): the headers they share are
# compiled once a batch rather than once a file. Batches of 64 take a quarter less processor time than
# batches of 16, and the targets still give a large machine enough batches to build side by side.
unity="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=64"

check_cpp_format() {
  echo "== C++ formatting"
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

# The frontend's checks need no C++ build: they fill the cores the debug build and then the browser tests
# leave idle (their longest file alone outlasts the debug build on two processors).
start_frontend_checks() {
  start_layer frontend 5 bash -c 'cd frontend && npm run --silent typecheck && npm run --silent lint && npm test --silent'
}

# Every C++ test runs once: the unit and runtime tests under the sanitizers, the window and package
# tests (which need GTK, so no sanitizer build of them) in the debug build, which also gives the
# frontend's tests their runtime.
build_debug() {
  run_layer debug-build bash -c "cmake --preset debug $debug_info $unity -DQM_BUILD_UNIT_TESTS=OFF >/dev/null &&
    cmake --build --preset debug -j $jobs"
}

# The sanitizer build waits for the cores at the lowest priority: the tests beside it have deadlines.
start_sanitize_build() {
  start_layer sanitize-build 15 bash -c "cmake --preset sanitize $debug_info $unity >/dev/null &&
    cmake --build --preset sanitize -j $jobs"
}

# Most C++ tests wait on processes, sockets or a display rather than compute; the display tests run alone.
# Each way of ending the shell is tried once here (every start of the shell costs seconds of a small
# machine); the smoke test's own default repeats them to catch what fails one time in several.
run_debug_tests() {
  SIDECAR_EXIT_REPEAT=${SIDECAR_EXIT_REPEAT:-1} run_layer debug-tests ctest --preset debug -j $((jobs * 2))
}

run_runtime_client_tests() {
  run_layer integration bash -c 'cd frontend && npm run --silent test:integration'
}

# In shards side by side, each in a network namespace of its own where one can be made.
run_browser_tests() {
  run_layer browser bash -c 'cd frontend && npm run --silent test:e2e:shards'
}

# The sanitizer build's own tests have deadlines too, so they run at full priority once the browser
# tests are done; a starved test ends at its time-out however sound the code is.
run_sanitize_tests() {
  finish_layer sanitize-build
  run_layer sanitize-tests ctest --preset sanitize -j $((jobs * 2))
}

check_cpp_format
start_frontend_checks
build_debug
start_sanitize_build
run_debug_tests
run_runtime_client_tests
run_browser_tests
finish_layer frontend
run_sanitize_tests
echo "== every test layer passed in $SECONDS s"
