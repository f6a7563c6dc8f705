#!/usr/bin/env python3
"""A stand-in for the local language-model server, for tests only.

It answers the two HTTP operations the program uses, on 127.0.0.1 and a port of the system's
choice, which it prints first as "PORT <n>" on its standard output:

  GET  /api/tags  -> {"models": [{"name": ...}, ...]}
  POST /api/chat  -> {"message": {"role": "assistant", "content": ...}, "done": true}

The chat request is checked the way the real server would need it: a JSON object holding, in
this order, "model", "messages" (objects with "role" and "content"), "stream" = false and
"options" with an integer "num_ctx", sent with Content-Type application/json. A request that
fails the check gets status 400 with an "error" text. A good one gets the reply
"Reçu « <last content> » (modèle <model>, num_ctx <n>)".

--mode picks a behaviour for every request: ok, slow (answers after --delay seconds), notjson
(status 200 with an HTML body), error (status 500 with an "error" text), close (closes the
connection without a word).
"""
import argparse
import json
import socket
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="ok", choices=["ok", "slow", "notjson", "error", "close"])
    parser.add_argument("--delay", type=float, default=60.0)
    parser.add_argument("--models", default="llama3.2:latest,mistral:7b")
    args = parser.parse_args()
    models = [m for m in args.models.split(",") if m]

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def answer(self, status, payload):
            body = payload if isinstance(payload, bytes) else json.dumps(payload, ensure_ascii=False).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def common(self):
            if args.mode == "slow":
                time.sleep(args.delay)
            if args.mode == "close":
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return False
            if args.mode == "notjson":
                self.answer(200, b"<html>pas du JSON</html>")
                return False
            if args.mode == "error":
                self.answer(500, {"error": "panne simulée"})
                return False
            return True

        def do_GET(self):
            if not self.common():
                return
            if self.path != "/api/tags":
                self.answer(404, {"error": "not found"})
                return
            self.answer(200, {"models": [{"name": m, "model": m, "size": 1} for m in models]})

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length)
            if not self.common():
                return
            if self.path != "/api/chat":
                self.answer(404, {"error": "not found"})
                return
            problem = check_chat(self.headers.get("Content-Type"), raw)
            if problem:
                self.answer(400, {"error": problem})
                return
            request = json.loads(raw.decode("utf-8"))
            last = request["messages"][-1]["content"] if request["messages"] else ""
            content = "Reçu « %s » (modèle %s, num_ctx %d)" % (
                last, request["model"], request["options"]["num_ctx"])
            self.answer(200, {"model": request["model"], "created_at": "2024-01-01T00:00:00Z",
                              "message": {"role": "assistant", "content": content},
                              "done": True})

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


def check_chat(content_type, raw):
    if content_type != "application/json":
        return "Content-Type %r" % content_type
    try:
        pairs = json.loads(raw.decode("utf-8"), object_pairs_hook=lambda p: p)
    except (UnicodeDecodeError, ValueError) as error:
        return "invalid JSON: %s" % error
    if not isinstance(pairs, list) or [k for k, _ in pairs] != ["model", "messages", "stream", "options"]:
        return "keys must be model, messages, stream, options in this order"
    request = dict(pairs)
    if not isinstance(request["model"], str) or not request["model"]:
        return "model"
    if request["stream"] is not False:
        return "stream must be false"
    options = dict(request["options"]) if isinstance(request["options"], list) else None
    if options is None or list(options) != ["num_ctx"] or type(options["num_ctx"]) is not int:
        return "options must hold the integer num_ctx"
    if not isinstance(request["messages"], list):
        return "messages"
    for message in request["messages"]:
        if not isinstance(message, list) or [k for k, _ in message] != ["role", "content"]:
            return "a message must hold role then content"
        message = dict(message)
        if message["role"] not in ("system", "user", "assistant") or not isinstance(message["content"], str):
            return "bad message %r" % (message,)
    return None


if __name__ == "__main__":
    main()
