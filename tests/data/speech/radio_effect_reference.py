#!/usr/bin/env python3
"""Reference radio effect for the tests, written independently of the C++ code.

Usage: radio_effect_reference.py INPUT.wav OUTPUT.txt
Reads a mono 16-bit WAV file with the standard library and writes the processed samples,
one integer per line.
"""
import struct
import sys
import wave


def radio(samples, rate):
    band = []
    prev_x = 0.0
    prev_y = 0.0
    for s in samples:
        x = float(s)
        y = 0.9 * (prev_y + x - prev_x)
        band.append(y)
        prev_x = x
        prev_y = y
    mem = 0.0
    for i in range(len(band)):
        mem = mem + 0.55 * (band[i] - mem)
        band[i] = mem
    d = max(1, int(rate * 0.018))
    out = []
    for i in range(len(band)):
        v = band[i]
        if i >= d:
            v += 0.16 * band[i - d]
        if v > 9000:
            v = 9000 + (v - 9000) * 0.3
        elif v < -9000:
            v = -9000 + (v + 9000) * 0.3
        if v > 32767:
            v = 32767
        elif v < -32768:
            v = -32768
        out.append(int(v))
    return out


def main():
    with wave.open(sys.argv[1], "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2
        rate = w.getframerate()
        frames = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    with open(sys.argv[2], "w") as f:
        f.write("%d\n" % rate)
        for v in radio(samples, rate):
            f.write("%d\n" % v)


if __name__ == "__main__":
    main()
