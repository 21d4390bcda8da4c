#!/usr/bin/env bash
# Runs a command on a fresh virtual display with a window manager, so that
# windows are placed, decorated and maximized as on a desktop.
set -euo pipefail
if ! command -v xvfb-run >/dev/null || ! command -v openbox >/dev/null; then
  echo "The display tests need xvfb-run and openbox (scripts/apt-packages.txt)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
  openbox >/dev/null 2>&1 &
  manager=$!
  # The window manager must be up before the first window maps.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  "$@"
  status=$?
  kill $manager 2>/dev/null
  exit $status
' with-display "$@"
