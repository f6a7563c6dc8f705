#!/usr/bin/env python3
"""CPython doing the work of matching_bench with difflib, on the data that the benchmark wrote.

    matching_baseline.py DATA.json [--repetitions N]

Prints one JSON object: the median seconds of the strict and the fuzzy match, and whether the
results equal those of the C++ matcher recorded in DATA.json.
"""
import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import ratio_oracle  # noqa: E402  (the plain matching rules, rebuilt at every call)


def median_seconds(work, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data")
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()
    with open(args.data, encoding="utf-8") as f:
        data = json.load(f)
    commands, text = data["commands"], data["text"]

    strict_s, strict = median_seconds(lambda: ratio_oracle.find_strict(commands, text),
                                      max(args.repetitions, 15))
    fuzzy_s, fuzzy = median_seconds(lambda: ratio_oracle.find_fuzzy(commands, text),
                                    args.repetitions)
    same = strict == data["strict"] and list(fuzzy) == data["fuzzy"]
    print(json.dumps({"strict_s": strict_s, "fuzzy_s": fuzzy_s, "same_results": same,
                      "strict": strict, "fuzzy": list(fuzzy)}))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
