#!/usr/bin/env bash
# The whole shell on the display this runs on, with the keeper beside a copy of the binary and a runtime that
# is a stub first: the stub's tree holds a child in its group, a grandchild with a session of its own, a daemon
# that double-forked away from it and one that also cleared its environment; then the stub becomes the real
# runtime, which is asked to open a web address with an opener that starts a detached program, as xdg-open
# starts a browser that was not running, and that program writes to its standard error every 0.2 s, as a
# browser logs. After SIGTERM, SIGINT, SIGHUP, closing the main window, SIGKILL of the shell and SIGKILL of the
# keeper alone, the whole tree must end; after SIGKILL of the keeper and the shell in one command, it must end
# after a second start of the shell (waited for up to a minute each, for a hang on a starved machine; how long
# it took is printed). Where the shell can make the keeper a cgroup of its own, it must have. The opened program
# is the user's: it must hold none of the runtime's standard streams, still run after every one of these and
# still write once the shell has ended (the test then ends it); nothing it wrote may reach the application's
# logs. Where the shell lives on, it must exit with 0 and the sidecar log must have its terminated entry; after
# the keeper alone was killed, that entry comes while the shell still runs, once nothing of the tree is left,
# and the shell then ends in order on SIGTERM.
# Before SIGTERM, a second shell with a home of its own starts and ends in another PID namespace, beside the
# running one, whose tree must still run then.
#
# Usage: sidecar_exit_smoke.sh path/to/quillmere path/to/quillmere-runtime-keeper path/to/quillmere-runtime
# SIDECAR_EXIT_REPEAT runs every case that many times (default 5, 1 where CI=true; scripts/test.sh sets 1);
# SIDECAR_EXIT_CASES names the cases to run (default all: sigterm sigint sighup close kill9 kill9-keeper
# kill9-both).
# Needs a display with a window manager (with_display.sh), the runtime's port 8767 (own_loopback.sh), and
# Debian's python3 with python3-xlib for the window-close case (close_window.py).
set -euo pipefail

usage="usage: sidecar_exit_smoke.sh path/to/quillmere path/to/quillmere-runtime-keeper path/to/quillmere-runtime"
binary=${1:?$usage}
keeper=${2:?$usage}
runtime=${3:?$usage}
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
# escaped has other parents): every one of them runs the keeper, the stub, the runtime or the stub's sleep from
# `install`. Those in the cgroup `skipped` (a path as /proc/{pid}/cgroup gives it), when one is given, are not
# listed.
alive_in_tree() {
  local install=$1 skipped=${2:-} file pid
  for file in $(grep -lszxF -e "$install/quillmere-runtime-keeper" -e "$install/quillmere-runtime" \
    -e "$install/runtime" -e "$install/sleep" /proc/[0-9]*/cmdline); do
    pid=${file#/proc/}
    pid=${pid%/cmdline}
    has_ended "$pid" && continue
    [ -n "$skipped" ] && [ "$(sed -n 's/^0:://p' "/proc/$pid/cgroup" 2>/dev/null)" = "$skipped" ] && continue
    echo "$pid"
  done
  return 0
}

# Those of the processes given that still run.
still_running() {
  local pid
  for pid in "$@"; do
    has_ended "$pid" || echo "$pid"
  done
  return 0
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# How long the tree may take to end after the signal or the close: a hang, not a speed (the keeper and the
# shell may wait for processors on a busy machine).
tree_end_ms=60000

# Waits until the command given lists no process, at most until `deadline` (milliseconds): only a look that
# began by then counts, however long it took on a busy machine. Sets `seen_gone_at`.
gone_by() {
  local deadline=$1 looked
  shift
  for (( ; ; )); do
    looked=$(now_ms)
    [ "$looked" -lt "$deadline" ] || return 1
    if [ -z "$("$@")" ]; then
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

hierarchy=$(findmnt -n -t cgroup2 -o TARGET | head -n 1 || true)

# The cgroup the keeper runs in (a path as /proc/{pid}/cgroup gives it), when the shell made one for it (one
# that is not the shell's own).
tree_cgroup_of() {
  local shell=$1 keeper=$2 own kept
  own=$(sed -n 's/^0:://p' "/proc/$shell/cgroup")
  kept=$(sed -n 's/^0:://p' "/proc/$keeper/cgroup")
  if [ -n "$kept" ] && [ -n "$hierarchy" ] && [ "$kept" != "$own" ]; then
    echo "$kept"
  fi
}

# Whether the shell, started from here, may make the keeper a cgroup of its own: this process's cgroup takes
# processes from whoever starts here.
own_cgroup=$(sed -n 's/^0:://p' /proc/self/cgroup)
cgroup_for_keeper=false
if [ -n "$hierarchy" ] && [ -n "$own_cgroup" ] && [ -w "$hierarchy$own_cgroup/cgroup.procs" ]; then
  cgroup_for_keeper=true
fi

# Waits up to a minute for the sidecar log `log`'s terminated entry, while it watches the tree of `install`:
# once the entry is there, nothing of the tree may run (the shell ends what is left of it before it logs the
# runtime's end). Sets `seen_gone_at`, when the tree was first seen gone. Fails with 1 when the tree ran after
# the entry was written, 2 when there was no entry.
watch_tree_until_end_logged() {
  local install=$1 log=$2 logged looked
  seen_gone_at=
  for _ in $(seq 1200); do
    logged=false
    # NB: the entry is looked for before the tree, so that a process seen after it was alive after it.
    grep -q '\[terminated\] ' "$log" 2>/dev/null && logged=true
    looked=$(now_ms)
    if [ -z "$(alive_in_tree "$install")" ]; then
      seen_gone_at=${seen_gone_at:-$looked}
    elif [ "$logged" = true ]; then
      return 1
    fi
    [ "$logged" = false ] || return 0
    sleep 0.05
  done
  return 2
}

# Asks the runtime on 127.0.0.1:8767 to open a web address, once it answers (up to a minute).
open_through_runtime() {
  python3 - <<'PY'
import json, time, urllib.request
base = "http://127.0.0.1:8767"
direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
for _ in range(600):
    try:
        token = json.load(direct.open(base + "/runtime/request-token", timeout=5))["token"]
        break
    except OSError:
        time.sleep(0.1)
else:
    raise SystemExit("the runtime never answered")
request = urllib.request.Request(base + "/external/open", data=json.dumps({"url": "https://example.org/"}).encode(),
                                 headers={"Content-Type": "application/json", "X-Quillmere-Request-Token": token})
direct.open(request, timeout=30).read()
PY
}

# Which of the standard streams of process `keeper` (the runtime's, pipes that the shell reads) process `pid`
# holds as its descriptor 0, 1 or 2; fails when it holds none.
holds_stream_of() {
  local pid=$1 keeper=$2 fd stream kept
  for fd in 0 1 2; do
    stream=$(readlink "/proc/$pid/fd/$fd" 2>/dev/null || true)
    for kept in 0 1 2; do
      if [ -n "$stream" ] && [ "$stream" = "$(readlink "/proc/$keeper/fd/$kept" 2>/dev/null || true)" ]; then
        echo "$stream (its descriptor $fd)"
        return 0
      fi
    done
  done
  return 1
}

# Whether process `pid`, which counts its writes in the file `count`, writes twice more after this was called, so
# once at least after whatever ended before it was (waited for up to a minute, for a starved machine).
still_writes() {
  local pid=$1 count=$2 before now
  before=$(cat "$count" 2>/dev/null || true)
  for _ in $(seq 600); do
    now=$(cat "$count" 2>/dev/null || true)
    [ -n "$before" ] && [ -n "$now" ] && [ "$now" -ge $((before + 2)) ] && return 0
    [ -n "$before" ] || before=$now
    [ -n "$(still_running "$pid")" ] || return 1
    sleep 0.1
  done
  return 1
}

# Ends what a failed case left running.
end_all() {
  local install=$1
  shift
  local left
  mapfile -t left < <(alive_in_tree "$install")
  kill -KILL "$@" "${left[@]}" 2>/dev/null || true
}

# Starts the shell of `install` with home `home`, its output in `log`, after the command given before it
# (nothing, or one that runs it in namespaces of its own); waits until the stub has announced every process
# of its tree. Sets `started`.
start_shell() {
  local install=$1 home=$2 log=$3 name
  shift 3
  HOME=$home "$@" "$install/quillmere" >"$log" 2>&1 &
  started=$!
  for name in sidecar detached daemon envless; do
    wait_for_file "$home/.quillmere/stub-$name"
  done
}

# A second shell with a home of its own, started in a PID namespace of its own beside the running shell: it
# must leave the running shell's tree (the processes given) running, and it ends in order itself.
start_and_end_beside() {
  local install=$1 folder=$2
  shift 2
  local tree=("$@") home=$folder/beside-home
  mkdir -p "$home"
  start_shell "$install" "$home" "$folder/beside.log" unshare --pid --fork --mount-proc --kill-child
  local unshare=$started
  local left
  left=$(still_running "${tree[@]}" | wc -l)
  if [ "$left" -ne "${#tree[@]}" ]; then
    echo "a second shell in another PID namespace ended the running shell's tree ($left of ${#tree[@]} left)" >&2
    kill -KILL "$unshare" 2>/dev/null || true
    return 1
  fi
  # The second shell is the first process of its namespace, the child of unshare.
  kill -TERM "$(cat /proc/"$unshare"/task/*/children)"
  local code=0
  wait "$unshare" || code=$?
  if [ "$code" -ne 0 ]; then
    echo "the second shell in another PID namespace exited with $code" >&2
    cat "$folder/beside.log" >&2
    return 1
  fi
  left=$(still_running "${tree[@]}" | wc -l)
  if [ "$left" -ne "${#tree[@]}" ]; then
    echo "the end of a second shell in another PID namespace ended the running shell's tree" >&2
    return 1
  fi
}

run_case() {
  local how=$1 round=$2
  if [ "$cgroup_for_keeper" != true ] && { [ "$how" = kill9-keeper ] || [ "$how" = kill9-both ]; }; then
    echo "$how, round $round: skipped: no cgroup can be made here, and a killed keeper leaves what the runtime" \
      "started running"
    return 0
  fi
  local folder=$work/$how-$round
  local install=$folder/install home=$folder/home
  mkdir -p "$install" "$home"
  ln "$binary" "$install/quillmere" 2>/dev/null || cp "$binary" "$install/quillmere"
  cp "$keeper" "$install/quillmere-runtime-keeper"
  ln -s "$runtime" "$install/runtime"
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
exec "$d/runtime"
STUB
  chmod +x "$install/quillmere-runtime"
  # The opener starts a program that detaches and outlives it, as a browser that xdg-open starts does; the
  # program counts its writes in the file it is given, and names itself beside it: a look for it by what it runs
  # would also find its children between their fork and their exec, which end in a moment.
  cat > "$folder/opened" <<'OPENED'
#!/bin/sh
echo $$ > "$1.pid.tmp" && mv "$1.pid.tmp" "$1.pid"
count=0
while :; do
  echo "opened-program-line $count" >&2
  count=$((count + 1))
  echo "$count" > "$1.tmp" && mv "$1.tmp" "$1"
  sleep 0.2
done
OPENED
  chmod +x "$folder/opened"
  cat > "$folder/opener" <<OPENER
#!/bin/sh
setsid "$folder/opened" "$folder/opened-writes" &
OPENER
  chmod +x "$folder/opener"

  export QUILLMERE_RUNTIME_OPENER=$folder/opener
  start_shell "$install" "$home" "$folder/shell.log"
  local shell=$started
  open_through_runtime
  if ! wait_for_file "$folder/opened-writes.pid"; then
    echo "$how, round $round: the program the runtime opened never ran" >&2
    end_all "$install" "$shell"
    return 1
  fi
  local opened
  opened=$(cat "$folder/opened-writes.pid")

  local keeper cgroup sent
  keeper=$(keeper_of "$shell" "$install")
  local held
  if held=$(holds_stream_of "$opened" "$keeper"); then
    echo "$how, round $round: the program the runtime opened for the user holds the runtime's stream $held" >&2
    end_all "$install" "$shell" "$opened"
    return 1
  fi
  cgroup=$(tree_cgroup_of "$shell" "$keeper")
  if [ "$cgroup_for_keeper" = true ] && [ -z "$cgroup" ]; then
    echo "$how, round $round: the keeper runs in no cgroup of its own" >&2
    end_all "$install" "$shell" "$opened"
    return 1
  fi
  if [ "$how" = sigterm ] && [ -n "$cgroup" ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
    # Seen in two looks: a child of the tree between its fork and its exec runs what its parent runs.
    local tree
    mapfile -t tree < <(comm -12 <(alive_in_tree "$install" | sort) <(sleep 0.2 && alive_in_tree "$install" | sort))
    if ! start_and_end_beside "$install" "$folder" "${tree[@]}"; then
      end_all "$install" "$shell" "$opened"
      return 1
    fi
    echo "$how, round $round: a second shell started and ended in another PID namespace beside it"
  fi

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
  local sidecar_log=$home/.quillmere/logs/runtime-sidecar.log
  if [ "$how" = kill9-keeper ]; then
    local watched=0
    watch_tree_until_end_logged "$install" "$sidecar_log" || watched=$?
    if [ "$watched" -ne 0 ]; then
      if [ "$watched" -eq 1 ]; then
        echo "$how, round $round: the runtime's end was logged while $(alive_in_tree "$install" | paste -sd,) ran" >&2
      else
        echo "$how, round $round: the running shell never logged the runtime's end" >&2
        cat "$folder/shell.log" >&2
      fi
      end_all "$install" "$shell" "$opened"
      return 1
    fi
  fi
  local second_cgroup= logged_before=0
  if [ "$how" = kill9-both ]; then
    # Nobody is left to end what the killed keeper kept: the next start does, before it starts its own tree.
    wait "$shell" || true
    rm "$home/.quillmere/stub-"*
    # The killed shell may have logged its keeper's end, seen between the two kills: what is counted below is
    # what the second shell logs.
    logged_before=$(stat -c %s "$sidecar_log" 2>/dev/null || echo 0)
    start_shell "$install" "$home" "$folder/second.log"
    shell=$started
    second_cgroup=$(tree_cgroup_of "$shell" "$(keeper_of "$shell" "$install")")
    sent=$(now_ms)
  fi
  if [ "$how" != kill9-keeper ] && ! gone_by $((sent + tree_end_ms)) alive_in_tree "$install" "$second_cgroup"; then
    local left
    left=$(alive_in_tree "$install" "$second_cgroup" | paste -sd,)
    echo "$how, round $round: still alive $((tree_end_ms / 1000)) s later: ${left:-(none by now)}" >&2
    [ -z "$left" ] || ps -o pid,ppid,stat,args -p "$left" >&2 || true
    end_all "$install" "$shell" "$opened"
    return 1
  fi
  local ended=$((seen_gone_at - sent))
  if [ "$ended" -gt "$tree_end_ms" ]; then
    echo "$how, round $round: the tree was gone only $ended ms after" >&2
    end_all "$install" "$shell" "$opened"
    return 1
  fi
  if [ -z "$(still_running "$opened")" ]; then
    echo "$how, round $round: the program the runtime opened for the user was ended with the tree" >&2
    end_all "$install" "$shell"
    return 1
  fi

  if [ "$how" = kill9-keeper ] || [ "$how" = kill9-both ]; then
    kill -TERM "$shell"
  fi

  local code=0
  wait "$shell" || code=$?
  # The shell has ended, and with it the reading end of the runtime's streams: a program that held one of them
  # would die at its next write.
  if ! still_writes "$opened" "$folder/opened-writes"; then
    echo "$how, round $round: the program the runtime opened for the user ended once the shell had" >&2
    end_all "$install" "$opened"
    return 1
  fi
  kill -KILL "$opened"
  if grep -qs 'opened-program-line [0-9]' "$folder"/*.log "$home/.quillmere/logs/"*; then
    echo "$how, round $round: what the program opened for the user wrote reached the application's logs" >&2
    return 1
  fi
  if [ "$how" = kill9 ]; then
    # Nobody is left to remove the empty cgroup of a killed shell but its next start; this test tidies up.
    [ -z "$cgroup" ] || rmdir "$hierarchy$cgroup" 2>/dev/null || true
    echo "$how, round $round: ok, the tree was gone $ended ms after"
    return 0
  fi
  if [ "$code" -ne 0 ]; then
    echo "$how, round $round: the shell exited with $code" >&2
    cat "$folder/shell.log" >&2
    return 1
  fi
  if [ -n "$(alive_in_tree "$install")" ]; then
    echo "$how, round $round: the shell's orderly end left $(alive_in_tree "$install" | paste -sd,)" >&2
    end_all "$install"
    return 1
  fi
  local entries
  entries=$(tail -c +$((logged_before + 1)) "$sidecar_log" | grep -c '\[terminated\] ' || true)
  if [ "$entries" -ne 1 ]; then
    echo "$how, round $round: the sidecar log has $entries terminated entries rather than one" >&2
    return 1
  fi
  local made=$cgroup
  if [ "$how" = kill9-both ]; then
    # The sweep removes what it ended once it is empty; one not yet empty in its short wait goes at a later start.
    [ -z "$cgroup" ] || rmdir "$hierarchy$cgroup" 2>/dev/null || true
    made=$second_cgroup
  fi
  if [ -n "$made" ] && [ -d "$hierarchy$made" ]; then
    echo "$how, round $round: the keeper's cgroup $made was left behind" >&2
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
