#!/bin/sh
# Runs the matching benchmark (the built binary given as $1) and the CPython baseline on the
# same data, then prints both medians and the speed-up. Builds nothing.
#   run_matching_bench.sh path/to/matching_bench [python repetitions]
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/matching_bench [python repetitions]" >&2
  exit 2
fi
bench=$1
repetitions=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --matching_data_out="$work/data.json" --benchmark_out="$work/cpp.json" \
  --benchmark_out_format=json >"$work/cpp.txt" 2>&1 || { cat "$work/cpp.txt" >&2; exit 1; }
python3 "$here/matching_baseline.py" "$work/data.json" --repetitions "$repetitions" \
  >"$work/python.json" || true

python3 - "$work/cpp.json" "$work/python.json" <<'PY'
import json, sys
cpp = json.load(open(sys.argv[1]))
py = json.load(open(sys.argv[2]))
medians = {}
for b in cpp["benchmarks"]:
    if b.get("aggregate_name") == "median":
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        medians[b["run_name"].split("/")[0]] = b["real_time"] * scale
def show(seconds):
    return "%10.3f ms" % (seconds * 1e3)
print("Matching a 40-character text against 1,000 items of 6 distinct triggers (median)")
print("  build the matcher  C++ %s" % show(medians["BM_BuildMatcher"]))
for name, key in (("strict match", "strict_s"), ("fuzzy match", "fuzzy_s")):
    c = medians["BM_FindStrict" if key == "strict_s" else "BM_FindFuzzy"]
    print("  %-17s  C++ %s   CPython %s   speed-up x%.0f" % (name, show(c), show(py[key]), py[key] / c))
print("  fuzzy, no command named  C++ %s   (target under 2 ms)" % show(medians["BM_FindFuzzyNoMatch"]))
c = medians["BM_EveryRatio"]
print("  every ratio, no pruning  C++ %s   (CPython computes them all: x%.0f)"
      % (show(c), py["fuzzy_s"] / c))
print("  same results: %s (strict %s, fuzzy %s)" % (py["same_results"], py["strict"], py["fuzzy"]))
sys.exit(0 if py["same_results"] else 1)
PY
