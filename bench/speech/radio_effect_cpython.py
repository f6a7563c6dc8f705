#!/usr/bin/env python3
"""The radio effect in plain CPython, timed on the same 60 s signal at 22050 Hz as the C++
benchmark. Prints "samples_per_second=<rate>" (best of the runs)."""
import math
import os
import sys
import time

# The same plain version of the effect that the tests compare the C++ samples with.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "data", "speech"))
from radio_effect_reference import radio  # noqa: E402


def signal(n, rate):
    return [int(12000 * math.sin(2 * math.pi * 220 * i / rate) + 6000 * math.sin(2 * math.pi * 1330 * i / rate))
            for i in range(n)]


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
