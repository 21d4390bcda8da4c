# The job runner of the test command: layers that run in sessions of their own, side by side or in the
# foreground, each with its output kept in $logs/NAME.log and printed whole once the layer is done.
# However the sourcing script ends (a failure, SIGTERM, SIGINT, SIGHUP), every layer it started ends with it.
#
# The sourcing script sets `logs` (an empty folder) before it starts a layer.

# The processors this run may use: its affinity, bounded by a cgroup's CPU quota where one is set (a
# container limited to two processors still lists every processor of its host).
usable_cpus() {
  local cpus quota period
  cpus=$(nproc)
  if [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]]; then
    quota=$(</sys/fs/cgroup/cpu/cpu.cfs_quota_us) period=$(</sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  if [[ ${quota:-max} =~ ^[0-9]+$ ]] && ((quota > 0 && period > 0)); then
    local limit=$(((quota + period - 1) / period))
    ((limit < cpus)) && cpus=$limit
  fi
  echo "$cpus"
}

declare -A layer_pids=()
declare -A layer_started=()

# start_layer NAME NICENESS COMMAND...: runs COMMAND in a session of its own (so that its whole
# process group can be ended), its output in $logs/NAME.log.
start_layer() {
  local name=$1 niceness=$2
  shift 2
  echo "== started: $name"
  layer_started[$name]=$SECONDS
  # The layer's processor time (of every process it waited for) goes to $logs/NAME.times.
  setsid nice -n "$niceness" bash -c '"$@"; status=$?; times >"$0"; exit $status' \
    "$logs/$name.times" "$@" >"$logs/$name.log" 2>&1 </dev/null &
  layer_pids[$name]=$!
}

# cpu_seconds NAME: ", N CPU-s" from the layer's `times` report (user plus system of its children).
cpu_seconds() {
  [[ -s $logs/$1.times ]] || return 0
  sed -n 2p "$logs/$1.times" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, a, /m|s/); t += a[1] * 60 + a[2] } printf ", %d CPU-s", t }'
}

# finish_layer NAME: waits for the layer, prints its output and fails when it failed.
finish_layer() {
  local name=$1 status=0
  wait "${layer_pids[$name]}" || status=$?
  unset "layer_pids[$name]"
  echo "== $name: $( ((status == 0)) && echo passed || echo "FAILED (exit code $status)") after $((SECONDS - layer_started[$name])) s$(cpu_seconds "$name")"
  cat "$logs/$name.log"
  if ((status != 0)); then
    echo "== $name FAILED; its output is above and in $logs/$name.log" >&2
    exit "$status"
  fi
}

# run_layer NAME COMMAND...: a layer in the foreground, still ended with the script.
run_layer() {
  local name=$1
  shift
  start_layer "$name" 0 "$@"
  finish_layer "$name"
}

end_layers() {
  local pid
  trap - EXIT TERM INT HUP
  ((${#layer_pids[@]})) || return 0
  echo "== ending: ${!layer_pids[*]}" >&2
  for pid in "${layer_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  # The browser tests' runner ends its shards' trees itself; give it and the others a moment to end.
  for _ in $(seq 50); do
    local alive=0
    for pid in "${layer_pids[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.2
  done
  for pid in "${layer_pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  wait || true
}
trap end_layers EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
