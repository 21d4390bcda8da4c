#!/usr/bin/env bash
# Builds everything and runs every test layer: the C++ formatting check, the
# C++ tests (also under the sanitizers), then the frontend's unit and browser tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

cd "$root"
jobs=$(nproc)

echo "== C++ formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# Every test runs once: the unit and runtime tests under the sanitizers, the window and package
# tests (which need GTK, so no sanitizer build of them) in the debug build, which also gives the
# frontend's tests their runtime. Line tables are all the tests' reports need of debug information,
# and a third of the compile time is saved by leaving out the rest.
configure_options=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
for preset in debug sanitize; do
  echo "== C++ tests ($preset)"
  if [[ $preset == debug ]]; then
    cmake --preset debug "${configure_options[@]}" -DQM_BUILD_UNIT_TESTS=OFF >/dev/null
  else
    cmake --preset "$preset" "${configure_options[@]}" >/dev/null
  fi
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== Frontend typecheck, lint and unit tests"
(cd frontend && npm run --silent typecheck && npm run --silent lint && npm test --silent)

echo "== Runtime client against the stand-in runtime"
(cd frontend && npm run --silent test:integration)

echo "== Frontend browser tests"
# The production build reaches its runtime on the fixed port 8767: where a network namespace can be
# made the tests run in one of their own, so they neither meet nor disturb a Quillmere that is running.
if "$root/tests/smoke/own_loopback.sh" true 2>/dev/null; then
  (cd frontend && "$root/tests/smoke/own_loopback.sh" npm run --silent test:e2e)
else
  (cd frontend && npm run --silent test:e2e)
fi
