#!/usr/bin/env bash
# Builds Quillmere and the reference programs, then measures every figure against its references
# and prints one table (see bench/README.md). Exits 0 whether the goals are met or not.
#   bench/run.sh [--runs N] [--idle-minutes M] [--only F1 F5 ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"

if [[ -z "${QM_BENCH_INSIDE:-}" ]]; then
  "$root/scripts/install-deps.sh" "$root/bench/apt-packages.txt"
  cd "$root"
  cmake --preset release -DQM_BUILD_BENCH=ON >/dev/null
  cmake --build --preset release --target quillmere quillmere-runtime quillmere-runtime-keeper bare_shell preview_bench_host runtime_start_bench qm_e2e_asset_server

  # The application listens on its fixed port: a network of its own keeps it off other programs' loopback.
  if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
    exec unshare -n env QM_BENCH_INSIDE=1 QM_BENCH_NETWORK=private "$0" "$@"
  fi
  echo "No private network namespace (it needs root): measuring on the shared loopback;" \
    "port 8767 must be free." >&2
  export QM_BENCH_NETWORK=shared
fi

if [[ "${QM_BENCH_NETWORK:-}" == private ]]; then
  ip link set lo up
fi
cd "$root/bench"
# Missed goals show in the table only; a failure of the runner itself ends it with an error.
exec "$root/tests/smoke/with_display.sh" python3 -m harness --build "$build" "$@"
