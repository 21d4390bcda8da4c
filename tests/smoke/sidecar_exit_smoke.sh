#!/usr/bin/env bash
# The whole shell under Xvfb with a stub runtime beside a copy of the binary:
# closing the main window, and SIGTERM, must end the runtime's whole process
# tree (a child in its group and a grandchild with a session of its own), and
# the shell must exit with 0.
#
# Usage: sidecar_exit_smoke.sh path/to/quillmere
# Needs xvfb-run, and Debian's python3 with python3-xlib for the window-close case (close_window.py).
set -euo pipefail

binary=${1:?usage: sidecar_exit_smoke.sh path/to/quillmere}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Waits up to a minute for a file to appear.
wait_for_file() {
  for _ in $(seq 600); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1" >&2
  return 1
}

# Ended: gone, or a zombie nobody has reaped yet.
has_ended() {
  local state
  state=$(sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "/proc/$1/stat" 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = Z ]
}

# Asks the window manager protocol's way: WM_DELETE_WINDOW to the window titled Quillmere.
close_main_window() {
  /usr/bin/python3 "$(dirname "$0")/close_window.py" Quillmere
}

run_case() {
  local how=$1 install=$work/$1/install home=$work/$1/home
  mkdir -p "$install" "$home"
  cp "$binary" "$install/quillmere"
  cat > "$install/quillmere-runtime" <<'STUB'
#!/bin/sh
sleep 1000 &
sh -c 'setsid sh -c "echo $1 \$PPID \$\$ > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"; exec sleep 1000" & exec sleep 1000' sh "$!" "$QUILLMERE_DATA_DIR/stub-tree" &
echo $$ $PPID > "$QUILLMERE_DATA_DIR/stub-sidecar.tmp" && mv "$QUILLMERE_DATA_DIR/stub-sidecar.tmp" "$QUILLMERE_DATA_DIR/stub-sidecar"
wait
STUB
  chmod +x "$install/quillmere-runtime"

  HOME=$home xvfb-run -a -s "-screen 0 1600x1000x24" "$install/quillmere" &
  local runner=$!
  wait_for_file "$home/.quillmere/stub-sidecar"
  wait_for_file "$home/.quillmere/stub-tree"
  local sidecar shell child parent detached
  read -r sidecar shell < "$home/.quillmere/stub-sidecar"
  read -r child parent detached < "$home/.quillmere/stub-tree"

  case $how in
    sigterm) kill -TERM "$shell" ;;
    close)
      DISPLAY=$(tr '\0' '\n' < "/proc/$shell/environ" | sed -n 's/^DISPLAY=//p') \
        XAUTHORITY=$(tr '\0' '\n' < "/proc/$shell/environ" | sed -n 's/^XAUTHORITY=//p') close_main_window ;;
  esac

  local code=0
  wait "$runner" || code=$?
  if [ "$code" -ne 0 ]; then
    echo "$how: the shell exited with $code" >&2
    return 1
  fi
  for pid in "$sidecar" "$child" "$parent" "$detached"; do
    if ! has_ended "$pid"; then
      echo "$how: process $pid of the runtime's tree is still running" >&2
      kill -KILL "$pid" 2>/dev/null || true
      return 1
    fi
  done
  echo "$how: ok"
}

run_case sigterm
run_case close
