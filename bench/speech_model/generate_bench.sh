#!/usr/bin/env bash
# Times the tests' speech model generation (tools/make_test_model.py) on the given cores, once
# on quiet cores and once under each load, and checks that every run made the same model: the
# generator runs once per fresh clone in CI, beside other tests on two busy cores, so its time
# under load is the one that counts.
#
#   bench/speech_model/generate_bench.sh [-c CORES] [LOADS...]
#
#   -c CORES  the cores that the generator and the load are pinned to (default 0,1)
#   LOADS     numbers of `stress-ng --cpu` workers to run beside it (default: 2 6; 0 is the
#             quiet run, always made first)
#
# Each run's phase times are printed as the generator logs them ("[  x s] ..."), then its
# wall, user and system times. Each load is stopped by its process id when its run ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

cores=0,1
while (($#)); do
  case "$1" in
    -c) cores="$2"; shift 2 ;;
    -h | --help) sed -n '2,14p' "$0" >&2; exit 2 ;;
    *) break ;;
  esac
done
loads=("$@")
((${#loads[@]})) || loads=(2 6)
for n in "${loads[@]}"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "a load is a number of workers, not « $n »" >&2; exit 2; }
done
command -v stress-ng >/dev/null || { echo "stress-ng is missing (scripts/install-deps.sh)" >&2; exit 1; }

work="$(mktemp -d)"
stress_pid=
cleanup() {
  [[ -n "$stress_pid" ]] && kill "$stress_pid" 2>/dev/null && wait "$stress_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

run() {
  local name="$1"
  echo "== $name (cores $cores)"
  local start=$SECONDS
  { TIMEFORMAT='wall %R s, user %U s, system %S s'
    time taskset -c "$cores" /usr/bin/python3 "$root/tools/make_test_model.py" "$work/$name"; } 2>&1 |
    grep --line-buffered -v '^\[ *[0-9.]* s\] items:' || true
  [[ -f "$work/$name/am/final.mdl" ]] || { echo "no model made ($((SECONDS - start)) s)" >&2; exit 1; }
}

run quiet
for n in "${loads[@]}"; do
  ((n > 0)) || continue
  taskset -c "$cores" stress-ng --cpu "$n" --timeout 3600 >/dev/null 2>&1 &
  stress_pid=$!
  run "stress-ng-cpu-$n"
  kill "$stress_pid" && wait "$stress_pid" 2>/dev/null || true
  stress_pid=
  if diff -r "$work/quiet" "$work/stress-ng-cpu-$n" >/dev/null; then
    echo "same model as the quiet run"
  else
    echo "the model differs from the quiet run's" >&2
    exit 1
  fi
done
