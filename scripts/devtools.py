"""Headless Chromium over its DevTools protocol, and a local web server for the page.

Used by scripts/web-test and bench/web-cpu (standard library only).
"""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import threading
import time
import zlib


class WebSocket:
    """A minimal client: text frames out, text frames in, pings answered."""

    def __init__(self, url):
        assert url.startswith("ws://")
        host_port, _, path = url[5:].partition("/")
        host, _, port = host_port.partition(":")
        self.sock = socket.create_connection((host, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError("the browser closed the DevTools connection")
            response += chunk
        head, _, self.buffer = response.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("DevTools refused the WebSocket: " + head.decode(errors="replace"))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed the DevTools connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _send_frame(self, opcode, payload):
        header = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def send(self, text):
        self._send_frame(0x1, text.encode())

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            opcode, n = first & 0x0F, second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            if opcode == 0x9:
                self._send_frame(0xA, payload)
                continue
            if opcode == 0x8:
                raise RuntimeError("the browser closed the DevTools connection")
            message += payload
            if first & 0x80:
                return message.decode()


class Browser:
    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.receive())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url, width, height, before=None):
        """A new tab of `width` x `height` CSS pixels at `url`; `before(session)` runs
        once the tab exists, before the navigation."""
        # A window of its own: a background tab gets no animation frames, a window does.
        target = self.call("Target.createTarget", {"url": "about:blank", "newWindow": True,
                                                   "width": width, "height": height})["targetId"]
        session = self.call("Target.attachToTarget",
                            {"targetId": target, "flatten": True})["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                  session)
        self.call("Page.enable", {}, session)
        if before is not None:
            before(session)
        self.call("Page.navigate", {"url": url}, session)
        return target, session

    def close(self, target):
        self.call("Target.closeTarget", {"targetId": target})

    def key(self, session, key, code, key_code, text=None):
        """A key pressed and released, as the page's keydown and keyup see it."""
        for kind in ("keyDown" if text else "rawKeyDown", "keyUp"):
            params = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": key_code}
            if text and kind == "keyDown":
                params["text"] = text
            self.call("Input.dispatchKeyEvent", params, session)

    def click(self, session, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1}, session)

    def wait_for(self, session, expression, timeout):
        """The expression's first true value within `timeout` seconds, else None. Until
        the page's own script has run, the tab may still hold the blank document the
        navigation started from, where the page's names are not defined yet."""
        deadline = time.time() + timeout
        error = None
        while time.time() < deadline:
            try:
                value, error = self.evaluate(session, expression), None
            except RuntimeError as e:
                value, error = None, e
            if value:
                return value
            time.sleep(0.05)
        if error is not None:
            print(f"devtools: last error while waiting: {error}")
        return None


CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]


def start_chromium(work, autoplay=True, extra=()):
    """Chromium with a new empty profile in `work`; returns the process and the
    DevTools WebSocket address."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        raise RuntimeError("chromium is not installed")
    profile = os.path.join(work, "profile")
    shutil.rmtree(profile, ignore_errors=True)
    args = [chromium] + CHROMIUM_FLAGS + list(extra) + [
        "--remote-debugging-port=0", "--user-data-dir=" + profile, "about:blank"]
    if autoplay:
        args.insert(1, "--autoplay-policy=no-user-gesture-required")
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    log = open(os.path.join(work, "chromium.log"), "w+")
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    deadline = time.time() + 30
    while time.time() < deadline:
        log.seek(0)
        for line in log:
            if line.startswith("DevTools listening on "):
                return process, line.split(" ", 3)[3].strip()
        if process.poll() is not None:
            break
        time.sleep(0.1)
    log.seek(0)
    raise RuntimeError("chromium did not start:\n" + log.read()[-2000:])


def stop_chromium(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def chromium_processes(root):
    """{pid: kind} for `root` and its descendants: "browser", "renderer", "gpu-process",
    "audio", "network" or another utility's name."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    kinds, stack = {}, [root.pid]
    while stack:
        pid = stack.pop()
        stack.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().replace(b"\0", b" ").split()  # the title may be one string
        except OSError:
            continue
        kind = "browser"
        for arg in args:
            if arg.startswith(b"--type="):
                kind = arg[7:].decode()
        for arg in args:
            if arg.startswith(b"--utility-sub-type="):
                sub = arg[19:].decode()
                kind = "audio" if "audio" in sub else "network" if "network" in sub else sub
        kinds[pid] = kind
    return kinds


def cpu_seconds(pid):
    """User + system CPU seconds of a process so far (0 once it is gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class SiteServer:
    """The site folder over http on a free local port, in a thread. Serves a file's
    `.gz` beside it with Content-Encoding gzip when the browser accepts it (as a host
    that takes pre-compressed files does); `missing` names files to answer 404 for;
    `rate` > 0 sends at most that many bytes a second, as a slow link."""

    def __init__(self, directory, rate=0, missing=()):
        self.rate, self.missing = rate, set(missing)
        self.requests = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send_head(self):
                name = self.path.split("?", 1)[0].lstrip("/") or "index.html"
                server.requests.append(name)
                if name in server.missing:
                    self.send_error(404, "Not Found")
                    return None
                path = os.path.join(directory, name)
                accepts = "gzip" in self.headers.get("Accept-Encoding", "")
                if accepts and os.path.isfile(path + ".gz"):
                    body = open(path + ".gz", "rb")
                    self.send_response(200)
                    self.send_header("Content-Type", self.guess_type(path))
                    self.send_header("Content-Encoding", "gzip")
                    self.send_header("Content-Length", str(os.fstat(body.fileno()).st_size))
                    self.end_headers()
                    return body
                return super().send_head()

            def copyfile(self, source, target):
                if server.rate <= 0:
                    return super().copyfile(source, target)
                step = max(1, server.rate // 20)
                while True:
                    chunk = source.read(step)
                    if not chunk:
                        return None
                    target.write(chunk)
                    target.flush()
                    time.sleep(len(chunk) / server.rate)

        handler = functools.partial(Handler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def decode_png(data):
    """Returns (width, height, rows of RGB bytes) for 8-bit RGB, RGBA or palette PNGs."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, palette = 8, b"", None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 3, 6), f"PNG depth {depth} colour {colour}"
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    channels = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind != 0:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 0xFF
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc
                                          else c)) & 0xFF
        previous = line
        if colour == 3:
            rows.append(b"".join(palette[3 * v:3 * v + 3] for v in line))
        elif colour == 6:
            rows.append(bytes(v for i, v in enumerate(line) if i % 4 != 3))
        else:
            rows.append(bytes(line))
    return width, height, rows
