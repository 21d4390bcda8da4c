#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine: the packages
# listed in apt-packages.txt (and in the further lists given as arguments) and, when the
# frontend exists, its npm packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t wanted < <(cat "$root/scripts/apt-packages.txt" "$@" | grep -v '^\s*#' | grep -v '^\s*$')
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f "$root/frontend/package-lock.json" ]]; then
  if ! command -v npm >/dev/null; then
    echo "Node.js 20 or later with npm is needed to build the frontend; install it first." >&2
    exit 1
  fi
  stamp="$root/frontend/node_modules/.package-lock.json"
  if [[ ! -f "$stamp" || "$root/frontend/package-lock.json" -nt "$stamp" ]]; then
    (cd "$root/frontend" && npm ci --no-audit --no-fund)
  fi
fi
