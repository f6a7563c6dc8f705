#!/usr/bin/env bash
# Runs the controller's benchmarks from an existing build and prints their figures. Builds
# nothing: build first, e.g.
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/release
# Usage: bench/app/run_benches.sh [build dir] [commands] [idle seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/release}"
commands="${2:-1000}"
seconds="${3:-10}"
bin="$build/bench/app"
for program in latency_bench idle_cpu_bench; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "$bin/$program is missing: build the benchmarks first" >&2
    exit 1
  fi
done
echo "== Recognised utterance to first key-down on the X server (target: median under 1 ms)"
"$bin/latency_bench" "$commands"
echo
echo "== Idle CPU (target: under 0.5 % of one core each)"
"$bin/idle_cpu_bench" "$seconds" 2> >(grep -v -e '^Cannot connect to server' -e '^jack server' \
  -e '^JackShm' >&2)
