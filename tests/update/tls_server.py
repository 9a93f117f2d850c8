#!/usr/bin/env python3
"""HTTPS test server for the update tests, on 127.0.0.1 at a free port.

usage: tls_server.py ROOT CERT KEY LOG

Prints the port on the first line of stdout once it listens. Every request path is appended
to LOG; LOG.events gets "gone <path> <bytes sent>" when a client leaves a stalled, endless or
slow answer before its end. Paths:
  /<path>            the file ROOT/<path>, with its Content-Length
  /lie/<path>        announces 100 bytes more than it sends
  /cut/<path>        announces the full size, sends half and closes the connection
  /stall/<path>      sends half, then nothing more until the client goes away
  /nolength/<path>   no Content-Length; the end of the connection ends the body
  /fail/<anything>   500 Internal Server Error
  /stallonce/<path>  the first request as /stall/, later ones as /<path>
  /slow/<path>       the file with its Content-Length, one byte every 100 ms
  /huge/<path>       announces 10^12 bytes, sends the file, then nothing more
  /chunked/<anything>  200, chunked transfer coding, chunks without end
  /errchunked/<anything>  503, chunked transfer coding, chunks without end
"""
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time

ROOT, CERT, KEY, LOG = sys.argv[1:5]
log_lock = threading.Lock()
seen = set()
MODES = ("lie", "cut", "stall", "nolength", "fail", "stallonce", "slow", "huge", "chunked",
         "errchunked")


def event(text):
    with log_lock, open(LOG + ".events", "a") as f:
        f.write(text + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(LOG, "a") as f:
            f.write(self.path + "\n")
        parts = self.path.lstrip("/").split("/", 1)
        mode = parts[0] if len(parts) == 2 and parts[0] in MODES else ""
        rel = parts[1] if mode else self.path.lstrip("/")
        if mode == "stallonce":
            with log_lock:
                mode = "" if self.path in seen else "stall"
                seen.add(self.path)
        if mode == "fail":
            self.send_error(500)
            return
        if mode in ("chunked", "errchunked"):
            self.endless(200 if mode == "chunked" else 503)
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
        elif mode == "huge":
            self.send_header("Content-Length", str(10 ** 12))
        elif mode != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode in ("cut", "stall", "huge"):
            sent = len(body) if mode == "huge" else len(body) // 2
            self.wfile.write(body[:sent])
            self.wfile.flush()
            if mode in ("stall", "huge"):
                # Hold the connection open until the client goes away (or a minute passes).
                try:
                    self.connection.settimeout(60)
                    while self.connection.recv(1):
                        pass
                except Exception:
                    pass
                event("gone %s %d" % (self.path, sent))
            return
        if mode == "slow":
            sent = 0
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    sent += 1
                    time.sleep(0.1)
            except Exception:
                event("gone %s %d" % (self.path, sent))
            return
        self.wfile.write(body)

    def endless(self, status):
        self.protocol_version = "HTTP/1.1"
        self.close_connection = True
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"4.6 endless news\n" * 4096
        sent = 0
        try:
            # Without end, but not past 4 GiB should the client never go away.
            while sent < 4 << 30:
                self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                sent += len(chunk)
        except Exception:
            pass
        event("gone %s %d" % (self.path, sent))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
