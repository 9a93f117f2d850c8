#!/usr/bin/env python3
"""HTTPS test server for the update tests, on 127.0.0.1 at a free port.

usage: tls_server.py ROOT CERT KEY LOG

Prints the port on the first line of stdout once it listens. Every request path is appended
to LOG. Paths:
  /<path>            the file ROOT/<path>, with its Content-Length
  /lie/<path>        announces 100 bytes more than it sends
  /cut/<path>        announces the full size, sends half and closes the connection
  /stall/<path>      sends half, then nothing more until the client goes away
  /nolength/<path>   no Content-Length; the end of the connection ends the body
  /fail/<anything>   500 Internal Server Error
"""
import http.server
import os
import socketserver
import ssl
import sys
import threading

ROOT, CERT, KEY, LOG = sys.argv[1:5]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(LOG, "a") as f:
            f.write(self.path + "\n")
        parts = self.path.lstrip("/").split("/", 1)
        mode = parts[0] if len(parts) == 2 and parts[0] in (
            "lie", "cut", "stall", "nolength", "fail") else ""
        rel = parts[1] if mode else self.path.lstrip("/")
        if mode == "fail":
            self.send_error(500)
            return
        path = os.path.realpath(os.path.join(ROOT, rel))
        if not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "lie":
            self.send_header("Content-Length", str(len(body) + 100))
        elif mode != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode in ("cut", "stall"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if mode == "stall":
                # Hold the connection open until the client goes away (or a minute passes).
                try:
                    self.connection.settimeout(60)
                    while self.connection.recv(1):
                        pass
                except Exception:
                    pass
            return
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
