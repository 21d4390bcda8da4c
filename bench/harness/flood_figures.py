"""F10: `/health` on the stand-in runtime while slow or idle clients flood it: heads ended by bare line
feeds, slow bodies, slow uploads, both at once and thousands of idle connections, each against a quiet
runtime; and under the floods of bodies, another client's save of a 100 KB file."""

from __future__ import annotations

import json
import resource
import socket
import threading
import time

from .contenders import Paths
from .runtime_figures import TOKEN_HEADER, Runtime
from .stats import Row, fmt

HEALTH_TIMEOUT = 30.0
HEALTH_PER_ROUND = 20
GOAL_MS = 100.0
SAVES_PER_ROUND = 5
SAVE_BYTES = 100 * 1024
SAVE_GOAL_MS = 1000.0


def say(text: str) -> None:
    print(text, flush=True)


def _exchange(port: int, request: bytes) -> tuple[float, bytes] | None:
    """One request on a fresh connection that closes after the reply: the milliseconds from the
    connect to the whole reply, and the reply; None when it fails or takes longer than HEALTH_TIMEOUT."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=HEALTH_TIMEOUT) as client:
            client.sendall(request)
            reply = b""
            while True:
                chunk = client.recv(4096)
                if not chunk:
                    break
                reply += chunk
    except OSError:
        return None
    return (time.monotonic() - started) * 1000, reply


def _health_ms(port: int) -> float | None:
    """One `/health`; None when it fails or takes longer than HEALTH_TIMEOUT."""
    exchanged = _exchange(port, f"GET /health HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
    if exchanged is None or b'{"ok":true}' not in exchanged[1]:
        return None
    return exchanged[0]


class Saver:
    """Another client that saves a text file of its project again and again, each save over the
    revision the last one answered."""

    def __init__(self, runtime: Runtime, project_id: str):
        self.runtime = runtime
        self.project_id = project_id
        folder = runtime.home.path / "projects" / "floods"
        (folder / "notes.md").write_text("notes\n")
        self.revision = runtime.call("GET", f"/projects/{project_id}/resources/content?path=notes.md")["revision"]

    def save_ms(self) -> float | None:
        """One save; None when it fails or takes longer than HEALTH_TIMEOUT."""
        body = json.dumps({"path": "notes.md", "content": "s" * SAVE_BYTES, "expected_revision": self.revision}).encode()
        port = self.runtime.port
        exchanged = _exchange(port, (f"PUT /projects/{self.project_id}/resources/content HTTP/1.1\r\n"
                                     f"Host: 127.0.0.1:{port}\r\n{TOKEN_HEADER}: {self.runtime.token}\r\n"
                                     f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                                     f"Connection: close\r\n\r\n").encode() + body)
        if exchanged is None or not exchanged[1].startswith(b"HTTP/1.1 200"):
            return None
        self.revision = json.loads(exchanged[1].split(b"\r\n\r\n", 1)[1])["revision"]
        return exchanged[0]


class Flood:
    """Clients that a flood keeps open while `/health` is measured; `stop` closes them."""

    def __init__(self):
        self.sockets: list[socket.socket] = []
        self.threads: list[threading.Thread] = []
        self.stopping = threading.Event()

    def connect(self, port: int, first: bytes) -> socket.socket:
        peer = socket.create_connection(("127.0.0.1", port))
        if first:
            peer.sendall(first)
        self.sockets.append(peer)
        return peer

    def stop(self) -> None:
        self.stopping.set()
        for thread in self.threads:
            thread.join(10)
        for peer in self.sockets:
            peer.close()


def bare_line_feed_heads(runtime: Runtime, flood: Flood) -> None:
    """40 heads whose header lines end with a bare LF: taken as whole, each held a request worker
    while the HTTP layer waited for a CRLF line."""
    host = f"127.0.0.1:{runtime.port}"
    for _ in range(40):
        flood.connect(runtime.port, f"GET /health HTTP/1.1\r\nHost: {host}\nX-Flood: bare\n\n".encode())


def slow_bodies(runtime: Runtime, flood: Flood) -> None:
    """40 writes with the token whose bodies stop after their first byte: 20 of a 1 MB Content-Length
    (beyond what the watcher receives itself), 20 chunked."""
    host = f"127.0.0.1:{runtime.port}"
    for index in range(40):
        framing = "Content-Length: 1000000\r\n\r\n{" if index % 2 == 0 else "Transfer-Encoding: chunked\r\n\r\n100\r\n{"
        flood.connect(runtime.port, (f"POST /projects/open HTTP/1.1\r\nHost: {host}\r\n{TOKEN_HEADER}: {runtime.token}\r\n"
                                     f"Content-Type: application/json\r\n{framing}").encode())


def trickled_bodies(runtime: Runtime, flood: Flood) -> None:
    """40 writes with the token whose bodies come a byte every 4 s: 20 of a 1 MB Content-Length, 20
    chunked."""
    host = f"127.0.0.1:{runtime.port}"
    peers = []
    for index in range(40):
        framing = "Content-Length: 1000000\r\n\r\n{" if index % 2 == 0 else "Transfer-Encoding: chunked\r\n\r\nfff\r\n{"
        peers.append(flood.connect(runtime.port, (f"POST /projects/open HTTP/1.1\r\nHost: {host}\r\n"
                                                  f"{TOKEN_HEADER}: {runtime.token}\r\n"
                                                  f"Content-Type: application/json\r\n{framing}").encode()))

    def trickle() -> None:
        try:
            while not flood.stopping.wait(4.0):
                for peer in peers:
                    peer.sendall(b" ")
        except OSError:
            pass

    flood.threads.append(threading.Thread(target=trickle, daemon=True))
    flood.threads[-1].start()


def slow_uploads(runtime: Runtime, flood: Flood, conversation_id: str, count: int = 34,
                 per_second: int = 1536 * 1024) -> None:
    """`count` uploads of a 64 MiB document (34 unless told), each sent at `per_second` (1.5 MiB/s unless
    told) for as long as the flood lasts."""
    host = f"127.0.0.1:{runtime.port}"
    size = 64 * 1024 * 1024
    opening = (b"--FLOOD\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n"
               b"Content-Type: text/plain\r\n\r\n")
    closing = b"\r\n--FLOOD--\r\n"
    head = (f"POST /conversations/{conversation_id}/attachments/files HTTP/1.1\r\nHost: {host}\r\n"
            f"{TOKEN_HEADER}: {runtime.token}\r\nContent-Type: multipart/form-data; boundary=FLOOD\r\n"
            f"Content-Length: {len(opening) + size + len(closing)}\r\n\r\n").encode()
    chunk = b"x" * (per_second // 10)  # ten a second

    def send(peer: socket.socket) -> None:
        try:
            while not flood.stopping.wait(0.1):
                peer.sendall(chunk)
        except OSError:
            pass

    started = len(flood.threads)
    for _ in range(count):
        peer = flood.connect(runtime.port, head + opening)
        flood.threads.append(threading.Thread(target=send, args=(peer,), daemon=True))
    for thread in flood.threads[started:]:
        thread.start()


def idle_connections(runtime: Runtime, flood: Flood) -> None:
    """4,200 connections that each send one byte and then wait: more than the runtime's 4,096."""
    for _ in range(4200):
        flood.connect(runtime.port, b"G")


def _describe(samples: list[float], failures: int) -> str:
    if not samples:
        return f"no answer ({failures} failed)"
    ordered = sorted(samples)
    p95 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]
    text = f"p50 {fmt(ordered[len(ordered) // 2])} ms, p95 {fmt(p95)} ms (max {fmt(ordered[-1])}, n={len(ordered)})"
    return text + (f", {failures} failed" if failures else "")


def _p95(samples: list[float]) -> float | None:
    if not samples:
        return None
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]


def flood_figures(paths: Paths, runs: int) -> list[Row]:
    # The idle flood holds more sockets than the usual soft limit allows.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and (hard == resource.RLIM_INFINITY or soft < hard):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard != resource.RLIM_INFINITY else 65536, hard))
    floods = {
        "quiet": None,
        "bare-LF heads": bare_line_feed_heads,
        "slow bodies": slow_bodies,
        "uploads": None,  # needs the conversation, set below
        "trickled bodies and 8 uploads": None,
        "idle connections": idle_connections,
    }
    # The floods under which another client's save is timed, beside the quiet runtime.
    saved_under = ["quiet", "slow bodies", "uploads", "trickled bodies and 8 uploads"]
    latencies: dict[str, list[float]] = {name: [] for name in floods}
    failures = {name: 0 for name in floods}
    saves: dict[str, list[float]] = {name: [] for name in saved_under}
    save_failures = {name: 0 for name in saved_under}
    runtime = Runtime(paths)
    try:
        project_id = runtime.project("floods")
        conversation_id = runtime.conversation(project_id)
        saver = Saver(runtime, project_id)
        floods["uploads"] = lambda runtime, flood: slow_uploads(runtime, flood, conversation_id)

        def bodies_and_uploads(runtime: Runtime, flood: Flood) -> None:
            trickled_bodies(runtime, flood)
            slow_uploads(runtime, flood, conversation_id, count=8, per_second=1228 * 1024)

        floods["trickled bodies and 8 uploads"] = bodies_and_uploads
        names = list(floods)
        for round_index in range(runs):
            for name in names[round_index % len(names):] + names[:round_index % len(names)]:
                flood = Flood()
                try:
                    if floods[name]:
                        floods[name](runtime, flood)
                    time.sleep(0.5)
                    round_values = [_health_ms(runtime.port) for _ in range(HEALTH_PER_ROUND)]
                    round_saves = [saver.save_ms() for _ in range(SAVES_PER_ROUND)] if name in saves else []
                finally:
                    flood.stop()
                latencies[name] += [value for value in round_values if value is not None]
                failures[name] += sum(value is None for value in round_values)
                say(f"  round {round_index + 1} {name}: {_describe([v for v in round_values if v is not None], 0)}"
                    + (f", {sum(v is None for v in round_values)} failed" if None in round_values else ""))
                if name in saves:
                    saves[name] += [value for value in round_saves if value is not None]
                    save_failures[name] += sum(value is None for value in round_saves)
                    say(f"    100 KB saves: {_describe([v for v in round_saves if v is not None], 0)}"
                        + (f", {sum(v is None for v in round_saves)} failed" if None in round_saves else ""))
                # The flood's connections are gone before the next one starts.
                time.sleep(0.5)
    finally:
        runtime.stop()
    quiet = latencies["quiet"]
    rows = []
    for name in names[1:]:
        worst = _p95(latencies[name])
        ratio = worst / _p95(quiet) if worst is not None and _p95(quiet) else None
        note = f"{failures[name]} /health requests got no answer within {HEALTH_TIMEOUT:.0f} s" if failures[name] else ""
        rows.append(Row(f"F10 /health under {name} ÷ quiet", _describe(latencies[name], failures[name]),
                        _describe(quiet, failures["quiet"]), ratio, f"p95 ≤ {GOAL_MS:.0f} ms",
                        None if worst is None else worst <= GOAL_MS and failures[name] == 0, note))
    for name in saved_under[1:]:
        worst = _p95(saves[name])
        ratio = worst / _p95(saves["quiet"]) if worst is not None and _p95(saves["quiet"]) else None
        note = (f"{save_failures[name]} saves got no answer within {HEALTH_TIMEOUT:.0f} s"
                if save_failures[name] else "")
        rows.append(Row(f"F10 another client's 100 KB save under {name} ÷ quiet",
                        _describe(saves[name], save_failures[name]), _describe(saves["quiet"], save_failures["quiet"]),
                        ratio, f"p95 ≤ {SAVE_GOAL_MS:.0f} ms",
                        None if worst is None else worst <= SAVE_GOAL_MS and save_failures[name] == 0, note))
    return rows


def flood_figure_rows(paths: Paths, runs: int) -> list[Row]:
    try:
        return flood_figures(paths, runs)
    except Exception as failure:
        say(f"  {failure}")
        return [Row("F10 (failed)", str(failure)[:60], "—", None, "—", None)]
