#!/usr/bin/env bash
# Measures how the stand-in runtime answers /health while many event streams and slow clients are
# open: 500 streams on /events and 100 clients that send half a request head, then 200 timed
# /health requests. Prints the latency figures; the goal is a median and 95th percentile well
# under 100 ms.
#
#   bench/runtime_streams.sh [build/debug/bin/quillmere-runtime] [streams] [slow clients]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runtime="${1:-$root/build/release/bin/quillmere-runtime}"
[[ -x "$runtime" ]] || runtime="$root/build/debug/bin/quillmere-runtime"
streams="${2:-500}"
slow="${3:-100}"
data="$(mktemp -d)"
output="$(mktemp)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$data" "$output"' EXIT

QUILLMERE_DATA_DIR="$data" QUILLMERE_RUNTIME_PORT=0 "$runtime" >"$output" 2>&1 &
pid=$!
for _ in $(seq 100); do
    port="$(sed -n 's/^quillmere-runtime listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$output")"
    [[ -n "$port" ]] && break
    sleep 0.1
done
[[ -n "${port:-}" ]] || { echo "the runtime did not start:"; cat "$output"; exit 1; }

python3 - "$port" "$streams" "$slow" <<'PYTHON'
import socket, statistics, sys, time

port, stream_count, slow_count = (int(value) for value in sys.argv[1:4])
host = f"127.0.0.1:{port}"

def connect():
    return socket.create_connection(("127.0.0.1", port))

streams = []
for _ in range(stream_count):
    stream = connect()
    stream.sendall(f"GET /events HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
    streams.append(stream)
for stream in streams:
    received = b""
    while b": connected" not in received:
        received += stream.recv(4096)

slow = []
for _ in range(slow_count):
    client = connect()
    client.sendall(f"GET /health HTTP/1.1\r\nHost: {host}\r\nX-Slow: ".encode())
    slow.append(client)

latencies = []
for _ in range(200):
    started = time.perf_counter()
    client = connect()
    client.sendall(f"GET /health HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
    reply = b""
    while True:
        chunk = client.recv(4096)
        if not chunk:
            break
        reply += chunk
    client.close()
    latencies.append((time.perf_counter() - started) * 1000)
    assert b'{"ok":true}' in reply, reply

latencies.sort()
print(f"{stream_count} open streams, {slow_count} slow clients, {len(latencies)} /health requests")
print(f"median {statistics.median(latencies):.2f} ms, p95 {latencies[int(len(latencies) * 0.95)]:.2f} ms, "
      f"max {latencies[-1]:.2f} ms")
PYTHON
