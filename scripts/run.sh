#!/usr/bin/env bash
# Builds Quillmere (shell, stand-in runtime, frontend) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release
exec "$root/build/release/bin/quillmere" "$@"
