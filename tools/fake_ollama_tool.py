#!/usr/bin/env python3
"""A stand-in for the language-model server's command-line tool, for tests only.

  serve          writes serve.json (pid, session id, arguments) beside this script, then ends
  pull MODEL     progress lines on both streams with CR, LF and CR LF ends, then "success";
                 MODEL "missing" fails with exit code 1
  rm MODEL       "deleted 'MODEL'"; MODEL "absent" fails with an error text and exit code 1;
                 MODEL "hang" never ends

Every call is appended to calls.log beside this script, as one JSON list of its arguments.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def out(data):
    os.write(1, data)


def err(data):
    os.write(2, data)


def main():
    args = sys.argv[1:]
    with open(os.path.join(HERE, "calls.log"), "a", encoding="utf-8") as log:
        log.write(json.dumps(args, ensure_ascii=False) + "\n")
    if args[:1] == ["serve"]:
        info = {"pid": os.getpid(), "sid": os.getsid(0), "args": args}
        with open(os.path.join(HERE, "serve.json.tmp"), "w") as f:
            json.dump(info, f)
        os.rename(os.path.join(HERE, "serve.json.tmp"), os.path.join(HERE, "serve.json"))
        return 0
    if len(args) == 2 and args[0] == "pull":
        if args[1] == "missing":
            err(b"pulling manifest\nError: pull model manifest: file does not exist\n")
            return 1
        out(b"pulling manifest\r\n")
        out(b"pulling dde5aa3fc5ff...  10%\r")
        out(b"pulling dde5aa3fc5ff... 100%\n")
        err(b"verifying sha256 digest\r\n")
        out(b"caf\xe9 \xe2\x9c\x93\n")
        out(b"success")
        return 0
    if len(args) == 2 and args[0] == "rm":
        if args[1] == "hang":
            time.sleep(300)
            return 0
        if args[1] == "absent":
            err(b"  Error: model 'absent' not found  \n")
            return 1
        out(("deleted '%s'\n" % args[1]).encode("utf-8"))
        return 0
    err(b"Error: unknown command\n")
    return 2


if __name__ == "__main__":
    sys.exit(main())
