#!/usr/bin/env bash
# Starts the installed program with the given command line (its desktop entry's Exec) as
# a user whose home is <home>, on the display and loopback this runs on, and checks that
# it runs from its program folder, starts the runtime beside it (which answers its health
# check), shows its window under <window class>, and ends with the runtime when the
# window is closed.
#
# Usage: installed_app_check.sh <home> <program dir> <runtime name> <port> <title> <window class> <closer> <command...>
set -euo pipefail
home=$1 program_dir=$2 runtime_name=$3 port=$4 title=$5 window_class=$6 closer=$7
shift 7

fail() {
  echo "FAIL: $*" >&2
  echo "--- the program's output:" >&2
  cat "$home.log" >&2 || true
  exit 1
}

# Ended: gone, a zombie nobody has reaped yet or one being reaped (the runtime's name has no blank to shift
# the state field).
has_ended() { [[ ! -e /proc/$1/stat || $(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) == [ZX] ]]; }

healthy() {
  /usr/bin/python3 - "$port" <<'PY'
import sys, urllib.request
try:
    with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/health", timeout=2) as reply:
        sys.exit(0 if reply.status == 200 else 1)
except Exception:
    sys.exit(1)
PY
}

env -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_CONFIG_HOME HOME="$home" "$@" >"$home.log" 2>&1 &
shell=$!
runtime=
trap 'kill -KILL $shell $runtime 2>/dev/null || true' EXIT

for _ in $(seq 600); do
  healthy && break
  kill -0 "$shell" 2>/dev/null || fail "the program ended before its runtime answered"
  sleep 0.1
done
healthy || fail "no runtime answered on 127.0.0.1:$port within a minute"

[ "$(readlink "/proc/$shell/exe")" = "$program_dir/$(basename "$program_dir")" ] \
  || fail "the shell runs from $(readlink "/proc/$shell/exe"), not from $program_dir"
# The runtime runs under its keeper, beside it in the program folder, a child of the shell: the keeper's child.
for keeper in $(cat /proc/"$shell"/task/*/children); do
  [ "$(readlink "/proc/$keeper/exe" 2>/dev/null)" = "$program_dir/$runtime_name-keeper" ] || continue
  for child in $(cat /proc/"$keeper"/task/*/children 2>/dev/null); do
    [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$program_dir/$runtime_name" ] && runtime=$child
  done
done
[ -n "$runtime" ] || fail "the shell has no keeper running $program_dir/$runtime_name"

# xwininfo lists each window as: id "title": ("instance" "class") geometry
class=
for _ in $(seq 300); do
  class=$(xwininfo -root -tree | sed -n "s/^ *0x[0-9a-f]* \"$title\": (\"[^\"]*\" \"\([^\"]*\)\").*/\1/p" | head -n 1)
  [ -n "$class" ] && break
  sleep 0.1
done
[ -n "$class" ] || fail "no window titled $title appeared"
[ "$class" = "$window_class" ] || fail "the window's class is '$class', the desktop entry's StartupWMClass '$window_class'"

/usr/bin/python3 "$closer" "$title" || fail "the window could not be closed"
code=0
for _ in $(seq 300); do
  kill -0 "$shell" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$shell" 2>/dev/null && fail "the program still runs 30 s after its window was closed"
wait "$shell" || code=$?
[ "$code" -eq 0 ] || fail "the program exited with $code"
for _ in $(seq 50); do
  has_ended "$runtime" && break
  sleep 0.1
done
has_ended "$runtime" || fail "the runtime still runs after the program ended"
healthy && fail "something still answers on 127.0.0.1:$port after the program ended"
echo "installed program: started from its desktop entry, found its runtime, closed cleanly"
