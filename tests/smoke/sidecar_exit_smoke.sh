#!/usr/bin/env bash
# The whole shell on the display this runs on, with a stub runtime and the keeper beside a copy of the
# binary. The stub's tree holds a child in its group, a grandchild with a session of its own, a daemon that
# double-forked away from it and one that also cleared its environment. After SIGTERM, SIGINT, SIGHUP,
# closing the main window, SIGKILL of the shell, SIGKILL of the keeper alone and SIGKILL of the keeper and the
# shell in one command, nothing of that tree may be alive 2 seconds later. Where the shell lives on, it must
# exit with 0 and the sidecar log must have its terminated entry; after the keeper alone was killed, that
# entry comes while the shell still runs, and the shell then ends in order on SIGTERM.
#
# Usage: sidecar_exit_smoke.sh path/to/quillmere path/to/quillmere-runtime-keeper
# SIDECAR_EXIT_REPEAT runs every case that many times (default 5, 1 where CI=true; scripts/test.sh sets 1);
# SIDECAR_EXIT_CASES names the cases to run (default all: sigterm sigint sighup close kill9 kill9-keeper
# kill9-both).
# Needs a display with a window manager (with_display.sh), and Debian's python3 with python3-xlib for the
# window-close case (close_window.py).
set -euo pipefail

binary=${1:?usage: sidecar_exit_smoke.sh path/to/quillmere path/to/quillmere-runtime-keeper}
keeper=${2:?usage: sidecar_exit_smoke.sh path/to/quillmere path/to/quillmere-runtime-keeper}
here=$(cd "$(dirname "$0")" && pwd)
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

# The live processes of the runtime's tree, found by what they run rather than by their parents (whoever
# escaped has other parents): every one of them runs the keeper, the stub or the stub's sleep from `install`.
alive_in_tree() {
  local install=$1 file pid
  for file in $(grep -lszxF -e "$install/quillmere-runtime-keeper" -e "$install/quillmere-runtime" \
    -e "$install/sleep" /proc/[0-9]*/cmdline); do
    pid=${file#/proc/}
    pid=${pid%/cmdline}
    has_ended "$pid" || echo "$pid"
  done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits until nothing of the tree is alive, at most until `deadline` (milliseconds): only a look that began
# by then counts, however long it took on a busy machine. Sets `seen_gone_at`.
tree_ends_by() {
  local install=$1 deadline=$2 looked
  for (( ; ; )); do
    looked=$(now_ms)
    [ "$looked" -lt "$deadline" ] || return 1
    if [ -z "$(alive_in_tree "$install")" ]; then
      seen_gone_at=$looked
      return 0
    fi
    sleep 0.05
  done
}

# The keeper the shell started: its child that runs the keeper's program.
keeper_of() {
  local shell=$1 install=$2 pid
  for pid in $(cat /proc/"$shell"/task/*/children 2>/dev/null); do
    if [ "$(head -zn1 "/proc/$pid/cmdline" 2>/dev/null | tr -d '\0')" = "$install/quillmere-runtime-keeper" ]; then
      echo "$pid"
      return 0
    fi
  done
  echo "no keeper among the children of $shell" >&2
  return 1
}

# The folder of the cgroup the keeper runs in, when the shell made one for it (one that is not the shell's own).
tree_cgroup_of() {
  local shell=$1 keeper=$2 own kept hierarchy
  own=$(sed -n 's/^0:://p' "/proc/$shell/cgroup")
  kept=$(sed -n 's/^0:://p' "/proc/$keeper/cgroup")
  hierarchy=$(findmnt -n -t cgroup2 -o TARGET | head -n 1)
  if [ -n "$kept" ] && [ -n "$hierarchy" ] && [ "$kept" != "$own" ]; then
    echo "$hierarchy$kept"
  fi
}

# Waits up to a minute for the sidecar log's terminated entry; fails when there is none by then.
wait_for_termination_entry() {
  for _ in $(seq 600); do
    grep -q '\[terminated\] ' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Ends what a failed case left running.
end_all() {
  local install=$1 shell=$2 left
  mapfile -t left < <(alive_in_tree "$install")
  kill -KILL "$shell" "${left[@]}" 2>/dev/null || true
}

run_case() {
  local how=$1 round=$2
  local folder=$work/$how-$round
  local install=$folder/install home=$folder/home
  mkdir -p "$install" "$home"
  ln "$binary" "$install/quillmere" 2>/dev/null || cp "$binary" "$install/quillmere"
  cp "$keeper" "$install/quillmere-runtime-keeper"
  ln -s /bin/sleep "$install/sleep"
  cat > "$install/quillmere-runtime" <<'STUB'
#!/bin/sh
d=$(dirname "$0")
at=$QUILLMERE_DATA_DIR
"$d/sleep" 1000 &
sh -c 'setsid sh -c "echo \$\$ > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"; exec \"$1/sleep\" 1000" & exec "$1/sleep" 1000' sh "$d" "$at/stub-detached" &
sh -c 'setsid sh -c "echo \$\$ > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"; exec \"$1/sleep\" 1000" &' sh "$d" "$at/stub-daemon"
env -i /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \$\$ > \"$2.tmp\" && /bin/mv \"$2.tmp\" \"$2\"; exec \"$1/sleep\" 1000" &' sh "$d" "$at/stub-envless"
echo $$ > "$at/stub-sidecar.tmp" && mv "$at/stub-sidecar.tmp" "$at/stub-sidecar"
exec "$d/sleep" 1000
STUB
  chmod +x "$install/quillmere-runtime"

  HOME=$home "$install/quillmere" >"$folder/shell.log" 2>&1 &
  local shell=$!
  local name
  for name in sidecar detached daemon envless; do
    wait_for_file "$home/.quillmere/stub-$name"
  done

  local keeper cgroup sent
  keeper=$(keeper_of "$shell" "$install")
  cgroup=$(tree_cgroup_of "$shell" "$keeper")
  sent=$(now_ms)
  case $how in
    sigterm) kill -TERM "$shell" ;;
    sigint) kill -INT "$shell" ;;
    sighup) kill -HUP "$shell" ;;
    # Counted from the close itself, which the script sends last.
    close) /usr/bin/python3 "$here/close_window.py" Quillmere && sent=$(now_ms) ;;
    kill9) kill -KILL "$shell" ;;
    kill9-keeper) kill -KILL "$keeper" ;;
    kill9-both) kill -KILL "$keeper" "$shell" ;;
  esac
  if ! tree_ends_by "$install" $((sent + 2000)); then
    local left
    left=$(alive_in_tree "$install" | paste -sd,)
    echo "$how, round $round: still alive 2 s later: ${left:-(none by now)}" >&2
    [ -z "$left" ] || ps -o pid,ppid,stat,args -p "$left" >&2 || true
    end_all "$install" "$shell"
    return 1
  fi
  local ended=$((seen_gone_at - sent))

  local sidecar_log=$home/.quillmere/logs/runtime-sidecar.log
  if [ "$how" = kill9-keeper ]; then
    if ! wait_for_termination_entry "$sidecar_log"; then
      echo "$how, round $round: the running shell never logged the runtime's end" >&2
      cat "$folder/shell.log" >&2
      end_all "$install" "$shell"
      return 1
    fi
    kill -TERM "$shell"
  fi

  local code=0
  wait "$shell" || code=$?
  if [ "$how" = kill9 ] || [ "$how" = kill9-both ]; then
    # Nobody is left to remove the empty cgroup of a killed shell but its next start; this test tidies up.
    [ -z "$cgroup" ] || rmdir "$cgroup" 2>/dev/null || true
    echo "$how, round $round: ok, the tree was gone $ended ms after"
    return 0
  fi
  if [ "$code" -ne 0 ]; then
    echo "$how, round $round: the shell exited with $code" >&2
    cat "$folder/shell.log" >&2
    return 1
  fi
  local entries
  entries=$(grep -c '\[terminated\] ' "$sidecar_log" || true)
  if [ "$entries" -ne 1 ]; then
    echo "$how, round $round: the sidecar log has $entries terminated entries rather than one" >&2
    return 1
  fi
  if [ -n "$cgroup" ] && [ -d "$cgroup" ]; then
    echo "$how, round $round: the shell left the keeper's cgroup $cgroup behind" >&2
    return 1
  fi
  echo "$how, round $round: ok, the tree was gone $ended ms after"
}

# CI's time is short (each start of the shell takes seconds there): there every way is tried once.
default_repeat=5
[ "${CI:-}" != true ] || default_repeat=1
for round in $(seq "${SIDECAR_EXIT_REPEAT:-$default_repeat}"); do
  for how in ${SIDECAR_EXIT_CASES:-sigterm sigint sighup close kill9 kill9-keeper kill9-both}; do
    run_case "$how" "$round"
  done
done
