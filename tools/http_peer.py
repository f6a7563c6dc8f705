#!/usr/bin/env python3
"""An HTTP and HTTPS server on 127.0.0.1 for the Windows HTTP client's tests under Wine: a real
peer on the Linux side (Python's own HTTP server and TLS), not a stand-in inside the program.

    http_peer.py start STATE_DIR   starts it in the background; STATE_DIR/ports.json gives
                                   {"http": port, "https": port} once it listens
    http_peer.py stop STATE_DIR    stops it

The HTTPS side has a certificate made at start (openssl) that no system trusts: a client must
refuse it. The server ends by itself after 15 minutes, should nothing stop it.
"""
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

import peer_process

LIFETIME_S = 15 * 60


def pattern(size):
    return bytes((i * 7 + i // 251) % 26 + 97 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    https_port = 0

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/hello":
            self.answer(200, "bonjour é".encode(), [("Content-Type", "text/plain; charset=utf-8"),
                                                     ("X-Peer", "python")])
        elif path == "/redirect":
            self.answer(302, b"moved", [("Location", "/hello")])
        elif path == "/to-https":
            self.answer(302, b"moved",
                        [("Location", "https://127.0.0.1:%d/hello" % Handler.https_port)])
        elif path == "/big":
            self.answer(200, pattern(3_000_000))
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            body = pattern(200_000)
            for at in range(0, len(body), 7777):
                piece = body[at:at + 7777]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/slow":
            time.sleep(30)
            self.answer(200, b"trop tard")
        else:
            self.answer(404, b"introuvable")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        echo = {
            "method": "POST",
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        self.answer(200, json.dumps(echo, ensure_ascii=False).encode(),
                    [("Content-Type", "application/json")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(state_dir):
    cert = os.path.join(state_dir, "peer.pem")
    key = os.path.join(state_dir, "peer.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    Handler.https_port = secure.server_address[1]
    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = {"http": plain.server_address[1], "https": secure.server_address[1]}
    temporary = os.path.join(state_dir, "ports.json.part")
    with open(temporary, "w") as out:
        json.dump(ports, out)
    os.replace(temporary, os.path.join(state_dir, "ports.json"))
    time.sleep(LIFETIME_S)


def start(state_dir):
    os.makedirs(state_dir, exist_ok=True)
    peer_process.remove_files(state_dir, ("ports.json", "pid"))
    pid = peer_process.spawn_detached(serve, state_dir)
    with open(os.path.join(state_dir, "pid"), "w") as out:
        out.write(str(pid))
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(os.path.join(state_dir, "ports.json")):
            return 0
        finished, _ = os.waitpid(pid, os.WNOHANG)
        if finished:
            print("le serveur de test n'a pas démarré", file=sys.stderr)
            return 1
        time.sleep(0.05)
    print("le serveur de test ne répond pas", file=sys.stderr)
    return 1


def stop(state_dir):
    peer_process.stop_by_pid_files(state_dir, ("pid",))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
