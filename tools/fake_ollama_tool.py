#!/usr/bin/env python3
"""A stand-in for the language-model server's command-line tool, for tests only.

  serve          writes serve.json (pid, session id, arguments) beside this script, then ends
  pull MODEL     the real tool's progress on its error stream: redraws that hide the cursor,
                 move it up, erase lines and draw a spinner or a bar, each piece written on its
                 own as the real tool does; MODEL "missing" fails with exit code 1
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


# The tool's drawing, as its progress writer does it: the cursor hidden, the lines drawn last
# time erased from the bottom up, the new ones drawn, the cursor shown again.
SPINNER_LINE = "pulling manifest %s"
BAR_LINE = "pulling dde5aa3fc5ff... %s%% \u2595%s%s\u258f %s"
drawn = 0


def render(lines):
    global drawn
    err(b"\x1b[?25l")
    for i in range(drawn):
        if i > 0:
            err(b"\x1b[A")
        err(b"\x1b[2K\x1b[1G")
    for i, line in enumerate(lines):
        err(line.encode("utf-8"))
        if i < len(lines) - 1:
            err(b"\n")
    drawn = len(lines)
    err(b"\x1b[?25h")
    time.sleep(0.01)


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
            render([SPINNER_LINE % "⠋"])
            render(["pulling manifest "])
            err(b"\nError: pull model manifest: file does not exist\n")
            return 1
        render([SPINNER_LINE % "⠋"])
        render([SPINNER_LINE % "⠙"])
        render(["pulling manifest ", BAR_LINE % (" 10", "██", "              ",
                                                 "205 MB/2.0 GB   52 MB/s     34s")])
        render(["pulling manifest ", BAR_LINE % (" 10", "██", "              ",
                                                 "206 MB/2.0 GB   51 MB/s     35s")])
        done = BAR_LINE % ("100", "████████████████", "", "2.0 GB")
        render(["pulling manifest ", done, "verifying sha256 digest ⠋"])
        render(["pulling manifest ", done, "verifying sha256 digest ", "writing manifest ",
                "success "])
        err(b"\n")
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
