#!/usr/bin/env python3
"""Stand-in for the speech engine, for tests only.

Takes the engine's argument vector (--model M --output_file W --length_scale L --noise_scale N),
reads the text to say from standard input and writes a real WAV file at W: the French voice of
espeak-ng where it is installed, otherwise a tone whose length follows the text.

FAKE_PIPER_MODE changes its behaviour:
  hang     reads the text, then never ends (until killed)
  fail     reads the text, writes nothing, exits with status 1
  nowav    reads the text, removes W, exits with status 0
  tone     always writes a tone, even with espeak-ng present
FAKE_PIPER_SECONDS: length of the tone in seconds (default: 0.1 s per word, at least 0.3 s).
FAKE_PIPER_LOG: a file to which one JSON line per run is appended (argv and text).
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import time
import wave

RATE = 22050


def parse_args(argv):
    wanted = {"--model", "--output_file", "--length_scale", "--noise_scale"}
    values = {}
    i = 0
    while i < len(argv):
        name = argv[i]
        if name not in wanted or i + 1 >= len(argv):
            sys.stderr.write("fake_piper: argument inattendu %r\n" % name)
            sys.exit(2)
        values[name] = argv[i + 1]
        i += 2
    missing = wanted - set(values)
    if missing:
        sys.stderr.write("fake_piper: arguments manquants %s\n" % sorted(missing))
        sys.exit(2)
    for name in ("--length_scale", "--noise_scale"):
        float(values[name])
    return values


def write_tone(path, seconds):
    frames = max(1, int(RATE * seconds))
    samples = bytearray()
    for i in range(frames):
        value = int(8000 * math.sin(2 * math.pi * 440 * i / RATE))
        samples += struct.pack("<h", value)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(samples))


def main():
    args = parse_args(sys.argv[1:])
    text = sys.stdin.buffer.read().decode("utf-8")
    mode = os.environ.get("FAKE_PIPER_MODE", "")
    log = os.environ.get("FAKE_PIPER_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as out:
            out.write(json.dumps({"argv": sys.argv[1:], "text": text}, ensure_ascii=False) + "\n")
    if not os.path.isfile(args["--model"]):
        sys.stderr.write("fake_piper: modèle introuvable\n")
        return 1
    output = args["--output_file"]
    if mode == "hang":
        while True:
            time.sleep(60)
    if mode == "fail":
        return 1
    if mode == "nowav":
        if os.path.exists(output):
            os.remove(output)
        return 0
    seconds = os.environ.get("FAKE_PIPER_SECONDS")
    espeak = shutil.which("espeak-ng")
    if espeak and mode != "tone" and not seconds:
        done = subprocess.run([espeak, "-v", "fr", "-w", output, "--stdin"], input=text.encode("utf-8"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 0 and os.path.getsize(output) > 44:
            return 0
    words = max(1, len(text.split()))
    write_tone(output, float(seconds) if seconds else max(0.3, 0.1 * words))
    return 0


if __name__ == "__main__":
    sys.exit(main())
