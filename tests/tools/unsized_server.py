#!/usr/bin/env python3
"""Serves the files under a folder without saying how long they are: no Content-Length, no
ranges, the body ends when the connection closes (HTTP/1.0), as a hostile server may send it.
  unsized_server.py ROOT PORT_FILE   (the port is written to PORT_FILE once the server listens)
"""
import http.server
import os
import shutil
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        root = self.server.root
        path = os.path.realpath(os.path.join(root, self.path.split("?")[0].lstrip("/")))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.end_headers()
        try:
            with open(path, "rb") as f:
                shutil.copyfileobj(f, self.wfile, 1 << 16)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.root = os.path.realpath(sys.argv[1])
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
