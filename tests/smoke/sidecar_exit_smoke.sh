#!/usr/bin/env bash
# The whole shell under Xvfb with a stub runtime beside a copy of the binary:
# closing the main window, SIGTERM, SIGINT and SIGHUP must end the runtime's
# whole process tree (a child in its group, a grandchild with a session of its
# own and a daemon that double-forked away from it), the sidecar log must get
# its terminated entry, and the shell must exit with 0. When the shell is
# killed outright, the runtime must end within 2 seconds.
#
# Usage: sidecar_exit_smoke.sh path/to/quillmere
# SIDECAR_EXIT_REPEAT runs every case that many times (default 1).
# Needs xvfb-run, and Debian's python3 with python3-xlib for the window-close case (close_window.py).
set -euo pipefail

binary=${1:?usage: sidecar_exit_smoke.sh path/to/quillmere}
work=$(mktemp -d)
# The engine's helper processes of a killed shell notice it only after a moment and may still write
# into its home folder while this removes it.
remove_work() {
  for _ in $(seq 100); do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.1
  done
  rm -rf "$work"
}
trap remove_work EXIT

# Waits up to a minute for a file to appear.
wait_for_file() {
  for _ in $(seq 600); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1" >&2
  return 1
}

# Ended: gone, a zombie nobody has reaped yet, or one being reaped.
has_ended() {
  local state
  state=$(sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "/proc/$1/stat" 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

# Asks the window manager protocol's way: WM_DELETE_WINDOW to the window titled Quillmere.
close_main_window() {
  /usr/bin/python3 "$(dirname "$0")/close_window.py" Quillmere
}

# Ends what a failed case left running.
end_all() {
  for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
}

run_case() {
  local how=$1 install=$work/$1/install home=$work/$1/home
  rm -rf "${work:?}/$1"
  mkdir -p "$install" "$home"
  cp "$binary" "$install/quillmere"
  cat > "$install/quillmere-runtime" <<'STUB'
#!/bin/sh
sleep 1000 &
sh -c 'setsid sh -c "echo $1 \$PPID \$\$ > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"; exec sleep 1000" & exec sleep 1000' sh "$!" "$QUILLMERE_DATA_DIR/stub-tree" &
sh -c 'setsid sh -c "echo \$\$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exec sleep 1000" &' sh "$QUILLMERE_DATA_DIR/stub-daemon"
echo $$ $PPID > "$QUILLMERE_DATA_DIR/stub-sidecar.tmp" && mv "$QUILLMERE_DATA_DIR/stub-sidecar.tmp" "$QUILLMERE_DATA_DIR/stub-sidecar"
wait
STUB
  chmod +x "$install/quillmere-runtime"

  HOME=$home xvfb-run -a -s "-screen 0 1600x1000x24" "$install/quillmere" &
  local runner=$!
  wait_for_file "$home/.quillmere/stub-sidecar"
  wait_for_file "$home/.quillmere/stub-tree"
  wait_for_file "$home/.quillmere/stub-daemon"
  local sidecar shell child parent detached daemon
  read -r sidecar shell < "$home/.quillmere/stub-sidecar"
  read -r child parent detached < "$home/.quillmere/stub-tree"
  read -r daemon < "$home/.quillmere/stub-daemon"
  local tree=("$sidecar" "$child" "$parent" "$detached" "$daemon")

  case $how in
    sigterm) kill -TERM "$shell" ;;
    sigint) kill -INT "$shell" ;;
    sighup) kill -HUP "$shell" ;;
    close)
      DISPLAY=$(tr '\0' '\n' < "/proc/$shell/environ" | sed -n 's/^DISPLAY=//p') \
        XAUTHORITY=$(tr '\0' '\n' < "/proc/$shell/environ" | sed -n 's/^XAUTHORITY=//p') close_main_window ;;
    kill9)
      kill -KILL "$shell"
      for _ in $(seq 20); do has_ended "$sidecar" && break; sleep 0.1; done
      if ! has_ended "$sidecar"; then
        echo "$how: the runtime outlived the killed shell by 2 s" >&2
        end_all "${tree[@]}"
        return 1
      fi
      wait "$runner" || true
      end_all "${tree[@]}"
      echo "$how: ok"
      return 0 ;;
  esac

  local code=0
  wait "$runner" || code=$?
  if [ "$code" -ne 0 ]; then
    echo "$how: the shell exited with $code" >&2
    end_all "${tree[@]}"
    return 1
  fi
  for pid in "${tree[@]}"; do
    if ! has_ended "$pid"; then
      echo "$how: process $pid of the runtime's tree is still running" >&2
      end_all "${tree[@]}"
      return 1
    fi
  done
  if ! grep -q '\[terminated\] ' "$home/.quillmere/logs/runtime-sidecar.log"; then
    echo "$how: the sidecar log has no terminated entry" >&2
    return 1
  fi
  echo "$how: ok"
}

for _ in $(seq "${SIDECAR_EXIT_REPEAT:-1}"); do
  for how in sigterm sigint sighup close kill9; do
    run_case "$how"
  done
done
