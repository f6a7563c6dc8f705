#!/usr/bin/env python3
"""Lines per second of the same log parser written with Python's re, next to the C++ figure.

    parse_bench.py PATH/TO/game_log_watcher_bench

The C++ benchmark writes its mixed log to a temporary file, this script parses that file with
the same patterns and steps, then runs the C++ benchmark and prints both figures and their ratio.
The C++ figure is that of lines laid out as the watcher hands them (views into the text read);
the figure for lines scattered in separate strings is printed beside it.
Both sides are measured ROUNDS times, taking turns, and each keeps its best round: on a shared
machine a single round of either can lose half its speed to other work.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

RE_TIMESTAMP = re.compile(r"^<([\d\-T:.Z]+)>")
RE_HUD_NOTIFICATION_START = re.compile(r'<SHUDEvent_OnNotification> Added notification "(?P<text>.*)$')
RE_HUD_NOTIFICATION_CLOSE = re.compile(r'^(?P<text>.*?)"\s*\[\d+\]')
RE_TARGET_SELECTED = re.compile(
    r"OnPlayerSelectedQuantumTarget\|Player has selected point (?P<destination>[A-Za-z0-9_\-]+) as their destination")
RE_ROUTE_OBSTRUCTION = re.compile(r"routing from .+? to (?P<label>.+?) (?:Obstructing Entity|Routing around)")
RE_ROUTE_CALCULATED = re.compile(r"Successfully calculated route to (?P<destination>[A-Za-z0-9_\-]+) fuel estimate")
RE_QUANTUM_ARRIVED = re.compile(r"<Quantum Drive Arrived")
RE_PLAYER_NICKNAME = re.compile(r'nickname="(?P<nickname>[^"]+)"')
MAX_CONTINUATION_LINES = 6
ROUNDS = 3


def fix_mojibake(text):
    if not text:
        return text
    try:
        return text.encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return text


class Parser:
    def __init__(self, emit, update_state, player_name=None):
        self.emit = emit
        self.update_state = update_state
        self.player_name = player_name
        self.pending_notification = None
        self.last_route_signature = None
        self.pending_obstruction_label = None
        self.last_route_destination = None
        self.last_obstruction_label = None

    def process_line(self, line):
        if self.pending_notification is not None:
            cont = RE_TIMESTAMP.sub("", line, count=1)
            m = RE_HUD_NOTIFICATION_CLOSE.match(cont)
            if m:
                text = fix_mojibake((self.pending_notification + "\n" + m.group("text")).strip())
                self.pending_notification = None
                self.emit({"type": "hud_notification", "text": text})
                return
            self.pending_notification += "\n" + cont.rstrip("\n")
            if self.pending_notification.count("\n") > MAX_CONTINUATION_LINES:
                self.pending_notification = None
            return
        m = RE_HUD_NOTIFICATION_START.search(line)
        if m:
            raw = m.group("text").rstrip("\n")
            c = RE_HUD_NOTIFICATION_CLOSE.match(raw)
            if c:
                self.emit({"type": "hud_notification", "text": fix_mojibake(c.group("text").strip())})
            else:
                self.pending_notification = raw
            return
        if RE_TARGET_SELECTED.search(line):
            self.pending_obstruction_label = None
            return
        m = RE_ROUTE_OBSTRUCTION.search(line)
        if m:
            self.pending_obstruction_label = m.group("label").strip()
            return
        m = RE_ROUTE_CALCULATED.search(line)
        if m:
            destination = m.group("destination")
            label = self.pending_obstruction_label
            self.last_route_destination, self.last_obstruction_label = destination, label
            if self.last_route_signature == (destination, label):
                return
            self.last_route_signature = (destination, label)
            self.emit({"type": "route_set", "destination": destination, "obstruction_label": label})
            return
        if RE_QUANTUM_ARRIVED.search(line):
            self.update_state(current_zone=self.last_route_destination)
            self.emit({"type": "zone_change", "zone": self.last_route_destination,
                       "obstruction_label": self.last_obstruction_label})
            return
        if self.player_name is None:
            m = RE_PLAYER_NICKNAME.search(line)
            if m:
                self.emit({"type": "nickname_detected", "nickname": m.group("nickname")})


def python_lines_per_second(lines, seconds=3.0):
    passes, events, start = 0, [], time.perf_counter()
    while True:
        events.clear()
        parser = Parser(events.append, lambda **fields: None)
        for line in lines:
            parser.process_line(line)
        passes += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return passes * len(lines) / elapsed, len(events)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "Game.log")
        subprocess.run([bench, "--write-log", path], check=True)
        with open(path, encoding="utf-8", errors="ignore", newline=None) as f:
            lines = f.readlines()
    py_rate = cpp_rate = scattered = 0.0
    py_events = cpp_events = None
    for _ in range(ROUNDS):
        rate, py_events = python_lines_per_second(lines)
        py_rate = max(py_rate, rate)
        out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=2"],
                             check=True, capture_output=True, text=True).stdout
        results = {r["name"]: r for r in json.loads(out)["benchmarks"]}
        result = results["BM_ProcessLine"]
        cpp_rate, cpp_events = max(cpp_rate, result["lines_per_s"]), result["events_per_pass"]
        scattered = max(scattered, results["BM_ProcessLineSeparateStrings"]["lines_per_s"])
    print(f"best of {ROUNDS} rounds each")
    print(f"lines in the log:      {len(lines)}")
    print(f"events per pass:       C++ {cpp_events:.0f}, Python {py_events}")
    print(f"C++ lines per second:  {cpp_rate:,.0f}")
    print(f"Python lines/second:   {py_rate:,.0f}")
    print(f"ratio:                 {cpp_rate / py_rate:.1f}x")
    print(f"C++, each line in a string of its own: {scattered:,.0f} lines/s "
          f"({scattered / py_rate:.1f}x)")


if __name__ == "__main__":
    main()
