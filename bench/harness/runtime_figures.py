"""F6: the stand-in runtime under idle event-stream subscribers, a long conversation list and many runs."""

from __future__ import annotations

import http.client
import json
import re
import socket
import threading
import time

from .contenders import Home, Paths
from .processes import Program, rss_kib
from .stats import Row, Samples, ratio_row

TOKEN_HEADER = "X-Quillmere-Request-Token"
REQUEST_TIMEOUT = 30.0


def say(text: str) -> None:
    print(text, flush=True)


class Runtime:
    """One stand-in runtime on a free port with its own data folder."""

    def __init__(self, paths: Paths):
        self.home = Home()
        env = self.home.environment({"QUILLMERE_DATA_DIR": str(self.home.path / "data"), "QUILLMERE_RUNTIME_PORT": "0"})
        self.program = Program([str(paths.runtime)], env)
        port = self.program.wait_for_line(lambda line: (m := re.search(r"listening on http://127\.0\.0\.1:(\d+)", line))
                                          and int(m.group(1)), 30)
        if port is None:
            self.stop()
            raise RuntimeError(f"the runtime did not start:\n{self.program.tail()}")
        self.port = port
        self.connection = self.connect()
        self.token = self.call("GET", "/runtime/request-token")["token"]

    def connect(self) -> http.client.HTTPConnection:
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=REQUEST_TIMEOUT)

    def call(self, method: str, path: str, body=None, connection=None):
        connection = connection or self.connection
        headers = {"Content-Type": "application/json"}
        if method != "GET":
            headers[TOKEN_HEADER] = self.token
        payload = None if body is None else json.dumps(body)
        try:
            connection.request(method, path, payload, headers)
            reply = connection.getresponse()
        except (BrokenPipeError, ConnectionResetError, http.client.RemoteDisconnected):
            # The runtime closes a connection left idle longer than its head time-out (runs are awaited
            # on other connections meanwhile); it read nothing of this request, so it is sent again.
            connection.close()
            connection.request(method, path, payload, headers)
            reply = connection.getresponse()
        data = reply.read()
        if reply.status >= 300:
            raise RuntimeError(f"{method} {path}: {reply.status} {data[:200]!r}")
        return json.loads(data)

    def project(self, name: str) -> str:
        folder = self.home.path / "projects" / name
        folder.mkdir(parents=True)
        return self.call("POST", "/projects/open", {"path": str(folder)})["project"]["id"]

    def conversation(self, project_id: str, connection=None) -> str:
        return self.call("POST", f"/projects/{project_id}/conversations", {}, connection)["id"]

    def send(self, conversation_id: str, text: str, connection=None) -> str:
        return self.call("POST", f"/conversations/{conversation_id}/messages", {"content": text}, connection)["run"]["id"]

    def wait_for_run_end(self, run_id: str, terminal: str = "end") -> bool:
        """Reads the run's event stream until the event `terminal`; False on a timeout."""
        connection = self.connect()
        try:
            connection.request("GET", f"/runs/{run_id}/events")
            reply = connection.getresponse()
            while True:
                line = reply.fp.readline()
                if not line:
                    return False
                if line.strip() == f"event: {terminal}".encode():
                    return True
        except (OSError, http.client.HTTPException):
            return False
        finally:
            connection.close()

    def rss_mib(self) -> float:
        return rss_kib(self.program.process.pid) / 1024

    def stop(self) -> None:
        self.program.stop()
        self.home.remove()


def _idle_subscribers(port: int, count: int) -> list[socket.socket]:
    """Event-stream subscribers that connect and then only listen."""
    sockets = []
    for _ in range(count):
        peer = socket.create_connection(("127.0.0.1", port))
        peer.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAccept: text/event-stream\r\n\r\n".encode())
        sockets.append(peer)
    return sockets


def _round_trip(runtime: Runtime, conversation_id: str) -> float | None:
    """Milliseconds from posting a message to its run's `completed` event; None when it does not come."""
    started = time.monotonic()
    connection = runtime.connect()
    try:
        run_id = runtime.send(conversation_id, "A short question", connection)
    except (OSError, http.client.HTTPException, RuntimeError) as failure:
        say(f"  message not accepted: {failure}")
        return None
    finally:
        connection.close()
    if not runtime.wait_for_run_end(run_id, "completed"):
        return None
    return (time.monotonic() - started) * 1000


def subscribers_round_trip(paths: Paths, runs: int) -> Row:
    runtime = Runtime(paths)
    kinds = ["none", "50 subscribers"]
    trips = {kind: Samples("ms") for kind in kinds}
    failures = 0
    try:
        conversation_id = runtime.conversation(runtime.project("round-trip"))
        for round_index in range(runs):
            for kind in kinds[round_index % 2:] + kinds[:round_index % 2]:
                if kind != "none" and failures >= 2 and not trips[kind].values:
                    continue  # starved twice in a row: more rounds would only cost time
                subscribers = _idle_subscribers(runtime.port, 50) if kind != "none" else []
                try:
                    time.sleep(0.5)
                    result = [None]
                    worker = threading.Thread(target=lambda: result.__setitem__(0, _round_trip(runtime, conversation_id)),
                                              daemon=True)
                    worker.start()
                    worker.join(REQUEST_TIMEOUT * 2)
                    trips[kind].add(result[0])
                    failures += result[0] is None
                    say(f"  round {round_index + 1} {kind}: "
                        + ("no answer" if result[0] is None else f"{result[0]:.0f} ms"))
                finally:
                    for subscriber in subscribers:
                        subscriber.close()
                if result[0] is None:
                    # A stuck request would spoil the next rounds; start over with a fresh runtime.
                    runtime.stop()
                    runtime = Runtime(paths)
                    conversation_id = runtime.conversation(runtime.project("round-trip"))
    finally:
        runtime.stop()
    note = f"{failures} round trips got no answer within {REQUEST_TIMEOUT * 2:.0f} s" if failures else ""
    row = ratio_row("F6 message → completed, 50 idle subscribers ÷ none", trips["50 subscribers"], trips["none"], 1.5,
                    note)
    if failures:
        row.met = False  # a round trip that never ends misses any goal
    return row


def _read_body_into(reply: http.client.HTTPResponse, kept: bytearray) -> int:
    """Reads the whole body of a reply of known length into the start of `kept`, grown when it is
    too short; returns the body's length."""
    if reply.length is None:
        raise RuntimeError("a reply without a Content-Length")
    length = reply.length
    if len(kept) < length:
        kept.extend(bytes(length - len(kept)))
    read = 0
    with memoryview(kept) as view:
        while read < length:
            count = reply.readinto(view[read:length])
            if not count:
                raise RuntimeError(f"the reply ended after {read} of {length} bytes")
            read += count
    return length


def conversation_list(paths: Paths, runs: int) -> Row:
    runtime = Runtime(paths)
    sizes = {"20": 20, "2000": 2000}
    timings = {name: Samples("ms") for name in sizes}
    try:
        projects = {}
        for name, count in sizes.items():
            projects[name] = runtime.project(f"list-{name}")
            for _ in range(count):
                runtime.conversation(projects[name])
        # The body is read into memory kept from round to round, as a browser's network stack
        # reads into buffers it keeps: a fresh half-megabyte object each round costs this client
        # about a hundred page faults (over a millisecond here), which is its allocator's work.
        kept = bytearray()
        for round_index in range(max(runs, 15)):
            for name in list(sizes)[round_index % 2:] + list(sizes)[:round_index % 2]:
                # The runtime's part: until the whole reply is in, not this client's parsing of it.
                started = time.monotonic()
                runtime.connection.request("GET", f"/projects/{projects[name]}/conversations?state=active")
                reply = runtime.connection.getresponse()
                length = _read_body_into(reply, kept)
                timings[name].add((time.monotonic() - started) * 1000)
                listed = json.loads(kept[:length])
                if reply.status != 200 or len(listed) != sizes[name]:
                    raise RuntimeError(f"listed {len(listed)} conversations, not {sizes[name]}")
    finally:
        runtime.stop()
    return ratio_row("F6 GET conversations, 2,000 ÷ 20", timings["2000"], timings["20"], 3.0)


def _run_messages(runtime: Runtime, conversations: list[str], count: int) -> bool:
    """Sends `count` messages spread over the conversations (queued behind each other within one)
    and waits until every run has ended."""
    last_runs: dict[str, str] = {}
    for index in range(count):
        conversation_id = conversations[index % len(conversations)]
        last_runs[conversation_id] = runtime.send(conversation_id, f"Message {index}")
    results = []
    waiters = [threading.Thread(target=lambda run_id=run_id: results.append(runtime.wait_for_run_end(run_id)),
                                daemon=True) for run_id in last_runs.values()]
    for waiter in waiters:
        waiter.start()
    for waiter in waiters:
        waiter.join(600)
    return len(results) == len(waiters) and all(results)


def memory_after_runs(paths: Paths) -> list[Row]:
    """Resident memory after 10 runs and after 1,000, ten conversations running at once throughout;
    then after 1,000 more, which tells a warm-up from a leak."""
    runtime = Runtime(paths)
    after = {count: Samples("MiB") for count in (10, 1000, 2000)}
    note = ""
    try:
        project_id = runtime.project("runs")
        conversations = [runtime.conversation(project_id) for _ in range(10)]
        done = 0
        for count in after:
            started = time.monotonic()
            if not _run_messages(runtime, conversations, count - done):
                note = f"the runs up to {count} did not all end"
                break
            time.sleep(1)
            after[count].add(runtime.rss_mib())
            if count == 1000:
                note = f"990 runs in {time.monotonic() - started:.0f} s, ten at a time"
            done = count
    finally:
        runtime.stop()
    growth = ratio_row("F6 resident memory after 2,000 runs ÷ after 1,000", after[2000], after[1000], 1.2,
                       "no goal of its own: shows whether the growth goes on")
    return [ratio_row("F6 resident memory after 1,000 runs ÷ after 10", after[1000], after[10], 1.2, note), growth]


def _runtime_with_linked_file(paths: Paths, data_files: int) -> tuple[Runtime, str]:
    """A runtime whose data folder holds `data_files` attachment files, and a project with a file that
    has a second name outside it, as a package manager's store links its files into projects."""
    runtime = Runtime(paths)
    attachments = runtime.home.path / "data" / "attachments"
    attachments.mkdir(parents=True, exist_ok=True)
    for index in range(data_files):
        (attachments / f"bench-{index:08d}").touch()
    store = runtime.home.path / "store"
    store.mkdir()
    (store / "lib.js").write_text("export const answer = 42;\n")
    project_id = runtime.project("linked")
    (runtime.home.path / "projects" / "linked" / "lib.js").hardlink_to(store / "lib.js")
    return runtime, project_id


def hard_linked_reads(paths: Paths, runs: int) -> Row:
    """A read of a file with two names, whose check that neither is the data folder's, with 50,000
    files in the data folder ÷ with none (after the first such read of each runtime)."""
    sizes = {"50000": 50_000, "0": 0}
    reads = {name: Samples("ms") for name in sizes}
    runtimes: dict[str, tuple[Runtime, str]] = {}
    try:
        for name, count in sizes.items():
            runtimes[name] = _runtime_with_linked_file(paths, count)
            runtime, project_id = runtimes[name]
            runtime.call("GET", f"/projects/{project_id}/resources/content?path=lib.js")
        for round_index in range(max(runs, 7)):
            for name in list(sizes)[round_index % 2:] + list(sizes)[:round_index % 2]:
                runtime, project_id = runtimes[name]
                for _ in range(20):
                    started = time.monotonic()
                    runtime.call("GET", f"/projects/{project_id}/resources/content?path=lib.js")
                    reads[name].add((time.monotonic() - started) * 1000)
    finally:
        for runtime, _ in runtimes.values():
            runtime.stop()
    return ratio_row("F6 read of a hard-linked file, 50,000 data folder files ÷ none", reads["50000"], reads["0"], 2.0)


def runtime_figures(paths: Paths, runs: int) -> list[Row]:
    rows = []
    for figure in (lambda: [subscribers_round_trip(paths, runs)], lambda: [conversation_list(paths, runs)],
                   lambda: memory_after_runs(paths), lambda: [hard_linked_reads(paths, runs)]):
        try:
            rows += figure()
        except Exception as failure:
            say(f"  {failure}")
            rows.append(Row("F6 (failed)", str(failure)[:60], "—", None, "—", None))
    return rows
