#!/usr/bin/env python3
"""The radio effect in plain CPython, timed on the same 60 s signal at 22050 Hz as the C++
benchmark. Prints "samples_per_second=<rate>" (best of the runs)."""
import math
import sys
import time


def signal(n, rate):
    return [int(12000 * math.sin(2 * math.pi * 220 * i / rate) + 6000 * math.sin(2 * math.pi * 1330 * i / rate))
            for i in range(n)]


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
    rate = 22050
    n = 60 * rate
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    samples = signal(n, rate)
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        radio(samples, rate)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("samples_per_second=%.1f" % (n / best))


if __name__ == "__main__":
    main()
