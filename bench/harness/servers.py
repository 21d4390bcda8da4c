"""Loopback HTTP servers of the runner: the frontend's bundle for the browser, the previews' page and
the order channel of the preview host."""

from __future__ import annotations

import json
import mimetypes
import queue
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

APP_ORIGIN = "quillmere://localhost"

# The browser has no script message handlers: the page script's reports go back as beacons.
BEACON_SHIM = ("window.webkit = { messageHandlers: { quillmereFirstFrame: { postMessage: "
               "(report) => navigator.sendBeacon('/first-frame', report) } } };\n")


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 0), handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def port(self) -> int:
        return self.server_address[1]

    def close(self) -> None:
        self.shutdown()
        self.server_close()


class _Quiet(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args) -> None:
        pass

    def reply(self, status: int, body: bytes, content_type: str, headers: dict[str, str] | None = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def body(self) -> bytes:
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))


class BundleServer(_Server):
    """Serves the frontend's build folder as the product's scheme does (unknown paths get the boot
    page), with the first-frame script put first into the boot page's head; keeps the reports."""

    def __init__(self, build_folder: Path, first_frame_script: str):
        self.build_folder = build_folder.resolve()
        self.injected = f"<script>{BEACON_SHIM}{first_frame_script}</script>"
        self.reports: list[str] = []
        self.changed = threading.Condition()
        server = self

        class Handler(_Quiet):
            def do_GET(self) -> None:
                path = self.path.split("?")[0].lstrip("/")
                file = (server.build_folder / path).resolve()
                if not path or not file.is_file() or server.build_folder not in file.parents:
                    file = server.build_folder / "index.html"
                body = file.read_bytes()
                if file.name == "index.html":
                    body = body.replace(b"<head>", b"<head>" + server.injected.encode(), 1)
                kind = "text/javascript" if file.suffix in (".js", ".mjs") else (
                    mimetypes.guess_type(file.name)[0] or "application/octet-stream")
                self.reply(200, body, kind)

            def do_POST(self) -> None:
                report = self.body().decode(errors="replace")
                with server.changed:
                    server.reports.append(report)
                    server.changed.notify_all()
                self.reply(204, b"", "text/plain")

        super().__init__(Handler)

    def take_reports(self) -> list[str]:
        with self.changed:
            reports, self.reports = self.reports, []
            return reports

    def wait_for_report(self, prefix: str, timeout: float) -> str | None:
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for report in self.reports:
                    if report.startswith(prefix):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)


class ControlServer(_Server):
    """The preview host page's order channel (each POST /order carries the page's answer to the last
    order and waits for the next one) and the page that the previews show (GET /site.html)."""

    def __init__(self, site_page: bytes):
        self.orders: queue.Queue[dict] = queue.Queue()
        self.answers: queue.Queue[str] = queue.Queue()
        server = self

        class Handler(_Quiet):
            def do_GET(self) -> None:
                self.reply(200, site_page, "text/html; charset=utf-8")

            def do_POST(self) -> None:
                server.answers.put(self.body().decode(errors="replace"))
                try:
                    order = server.orders.get(timeout=180)
                except queue.Empty:
                    order = {"command": "stop"}
                self.reply(200, json.dumps(order).encode(), "application/json",
                           {"Access-Control-Allow-Origin": APP_ORIGIN})

        super().__init__(Handler)

    def site_url(self) -> str:
        return f"http://127.0.0.1:{self.port}/site.html"

    def next_answer(self, timeout: float) -> str | None:
        try:
            return self.answers.get(timeout=timeout)
        except queue.Empty:
            return None

    def drain(self) -> None:
        while not self.answers.empty():
            self.answers.get_nowait()
