#!/usr/bin/env python3
"""A small HTTP(S) server for the updater's tests, with faults on demand.

Routes (n is a byte count; the body of n bytes is bytes(i % 251)):
  /ok/n           the body; honours "Range: bytes=k-" with 206, 416 beyond the end
  /norange/n      the body with 200, whatever Range asks
  /truncated/n    announces n bytes, sends half, closes
  /stall/n        announces n bytes, sends half, then sends nothing
  /status/c       answers status c with an empty body
  /redirect/k/r   302 to /redirect/(k-1)/r, and at k = 0 to /r (root-relative Location)
  /to/host/port/r 302 to http://host:port/r (absolute Location)
  /moved/c/r      status c (301, 307, 308...) to /r
  /manifest/n     a JSON document of n bytes
  /hang/n/K       without Range: announces n bytes, sends K, then nothing until the server ends;
                  with Range: as /ok/n
  /endless/...    200 without a length, then bytes for as long as the client reads
  /seq/n/s1,s2,.. the k-th request of this path answers step k (the last step repeats):
                  cutK  200 announcing n bytes, sends the first K, closes
                  atK   206 with bytes K.. to the end, whatever Range asks
                  416   416
                  ok    as /ok/n
anything else     404
Options: --host (127.0.0.1 or ::1) and --port (0: any free port).
Every request is logged as one line: path, TAB, token header or "-", TAB, Range or "-", TAB, Host.
"""
import http.server
import os
import socket
import ssl
import sys
import threading
import time


def body(n):
    pattern = bytes(range(251))
    return (pattern * (n // 251 + 1))[:n]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        line = "\t".join([self.path, self.headers.get("X-Tarnquil-Token", "-"),
                          self.headers.get("Range", "-"), self.headers.get("Host", "-")])
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(line + "\n")

    def send(self, code, data=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def cut(self, data, k):
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:k])
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def ranged(self, data):
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            if start >= len(data):
                return self.send(416, headers=[("Content-Range", "bytes */%d" % len(data))])
            return self.send(206, data[start:], [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))])
        return self.send(200, data)

    def step(self, data, steps):
        with self.server.log_lock:
            k = self.server.requests.get(self.path, 0)
            self.server.requests[self.path] = k + 1
        step = steps[min(k, len(steps) - 1)]
        if step.startswith("cut"):
            return self.cut(data, int(step[3:]))
        if step.startswith("at"):
            start = int(step[2:])
            return self.send(206, data[start:], [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))])
        if step == "416":
            return self.send(416, headers=[("Content-Range", "bytes */%d" % len(data))])
        return self.ranged(data)

    def do_GET(self):
        self.record()
        parts = self.path.strip("/").split("/")
        route = parts[0]
        try:
            if route == "ok":
                return self.ranged(body(int(parts[1])))
            if route == "seq":
                return self.step(body(int(parts[1])), parts[2].split(","))
            if route == "hang":
                data = body(int(parts[1]))
                if self.headers.get("Range"):
                    return self.ranged(data)
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: int(parts[2])])
                self.wfile.flush()
                time.sleep(60)
                return
            if route == "endless":
                self.send_response(200)
                self.end_headers()
                self.close_connection = True
                block = b" " * 65536
                while True:
                    self.wfile.write(block)
            if route == "norange":
                return self.send(200, body(int(parts[1])))
            if route == "truncated":
                data = body(int(parts[1]))
                return self.cut(data, len(data) // 2)
            if route == "stall":
                data = body(int(parts[1]))
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                time.sleep(60)
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if route == "status":
                return self.send(int(parts[1]))
            if route == "redirect":
                k = int(parts[1])
                rest = "/".join(parts[2:])
                target = "/redirect/%d/%s" % (k - 1, rest) if k > 0 else "/" + rest
                return self.send(302, headers=[("Location", target)])
            if route == "moved":
                return self.send(int(parts[1]), headers=[("Location", "/" + "/".join(parts[2:]))])
            if route == "to":
                return self.send(302, headers=[("Location", "http://%s:%s/%s" % (parts[1], parts[2], "/".join(parts[3:])))])
            if route == "manifest":
                n = int(parts[1])
                head = b'{"version": "big", "files": ['
                return self.send(200, head + b" " * (n - len(head) - 2) + b"]}")
        except (ValueError, IndexError):
            pass
        except (BrokenPipeError, ConnectionResetError):
            return
        self.send(404)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up (as the updater does on an endless body) is no error here.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class Server6(Server):
    address_family = socket.AF_INET6


def main():
    args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    host = args.get("--host", "127.0.0.1")
    server = (Server6 if ":" in host else Server)((host, int(args.get("--port", "0"))), Handler)
    server.log_path = args["--log"]
    server.log_lock = threading.Lock()
    server.requests = {}
    if "--cert" in args:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args["--cert"], args["--key"])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args["--port-file"] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args["--port-file"] + ".tmp", args["--port-file"])
    server.serve_forever()


if __name__ == "__main__":
    main()
