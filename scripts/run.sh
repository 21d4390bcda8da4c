#!/usr/bin/env bash
# Builds Quillmere (shell, stand-in runtime, frontend) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<'MESSAGE'
Quillmere is a desktop application and needs a graphical session, but neither DISPLAY nor
WAYLAND_DISPLAY is set. Start it from a desktop session, or on a virtual display with:
  xvfb-run -a -s "-screen 0 1600x1000x24" scripts/run.sh
MESSAGE
  exit 1
fi

"$root/scripts/install-deps.sh"

cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target quillmere quillmere-runtime quillmere-runtime-keeper
exec "$root/build/release/bin/quillmere" "$@"
