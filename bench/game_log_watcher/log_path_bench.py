#!/usr/bin/env python3
"""The whole game-log path in CPython, next to the C++ figure, in one run.

    log_path_bench.py PATH/TO/game_log_path_bench [--lines N] [--crlf]

The C++ program writes its log to a temporary file; this script follows the same steps as the
watcher on it: read the file as text (UTF-8, invalid bytes dropped, every line end read as one
line feed), line by line, looking at the stop event before each line as the watcher's loop
does, and hand each line to the parser of parse_bench.py, each event stamped with the time as
the watcher's _emit does, until the event of the last line. Then it runs the C++ program, which
appends the same lines to a file that its running watcher follows and times from the watcher's
wake to the event of the last line. Both sides are measured ROUNDS times, taking turns, and
each keeps its best round.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from parse_bench import Parser  # noqa: E402  the same patterns and steps

LAST_DESTINATION = "Bench_Last_Line"
ROUNDS = 3


def python_lines_per_second(path):
    """Reads and parses the whole file as the watcher would, until the last line's event."""
    count = 0
    stop = threading.Event()
    lock = threading.Lock()
    state = {"current_zone": None}
    on_debug_line = None
    finished = []

    def on_event(event):
        if event.get("destination") == LAST_DESTINATION:
            finished.append(time.perf_counter())
            stop.set()

    def emit(event):
        if "ts" not in event:
            event["ts"] = time.time()
        try:
            on_event(event)
        except Exception:
            pass

    def update_state(**fields):
        with lock:
            state.update(fields)

    parser = Parser(emit, update_state)
    with open(path, encoding="utf-8", errors="ignore", newline=None) as f:
        start = time.perf_counter()
        while not stop.is_set():
            line = f.readline()
            if not line:
                raise SystemExit("the last line's event never came")
            count += 1
            if on_debug_line:
                on_debug_line(line.rstrip("\n"))
            parser.process_line(line)
    return count / (finished[0] - start), count


def cpp_lines_per_second(bench, options):
    out = subprocess.run([bench, "--rounds", "1", *options], check=True, capture_output=True,
                         text=True).stdout.split()
    fields = dict(zip(out[0::2], out[1::2]))
    return float(fields["lines_per_s"]), int(fields["lines"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bench")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--crlf", action="store_true")
    args = parser.parse_args()
    options = ["--lines", str(args.lines)] + (["--crlf"] if args.crlf else [])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "Game.log")
        subprocess.run([args.bench, "--write-log", path, *options], check=True)
        py_rate = cpp_rate = 0.0
        py_lines = cpp_lines = 0
        for _ in range(ROUNDS):
            rate, py_lines = python_lines_per_second(path)
            py_rate = max(py_rate, rate)
            rate, cpp_lines = cpp_lines_per_second(args.bench, options)
            cpp_rate = max(cpp_rate, rate)
    print(f"best of {ROUNDS} rounds each, line ends {'CR LF' if args.crlf else 'LF'}")
    print(f"lines:                 C++ {cpp_lines}, Python {py_lines}")
    print(f"C++ lines per second:  {cpp_rate:,.0f}")
    print(f"Python lines/second:   {py_rate:,.0f}")
    print(f"ratio:                 {cpp_rate / py_rate:.1f}x")


if __name__ == "__main__":
    main()
