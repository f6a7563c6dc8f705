#!/usr/bin/env bash
# Runs the whole test command several times on two cores that another load keeps busy, and
# reports each run's time and result: the suite must pass on a loaded machine, not only on a
# quiet one.
#
#   bench/ci/loaded_runs.sh [-n RUNS] [-c CORES] [--here] [-- COMMAND...]
#
#   -n RUNS   how many runs (default 3)
#   -c CORES  the cores that both the load and the tests are pinned to (default 0,1)
#   --here    run in this work tree instead of a fresh clone of its HEAD
#   COMMAND   what to run (default: scripts/run-tests.sh, what .ci/run calls)
#
# By default the runs happen in a fresh clone of the current HEAD (uncommitted changes are not
# in it), as CI does; the clone's build trees are kept between the runs, so the first run
# builds everything and the later ones only run the tests again. The load is
# `stress-ng --cpu N` (N = number of cores given), started before the first run on the same
# cores and stopped by its process id when the script ends, whatever the way. Logs: one file
# per run in the log folder printed at the start.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"

runs=3
cores=0,1
fresh=1
command=()
while (($#)); do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    -c) cores="$2"; shift 2 ;;
    --here) fresh=0; shift ;;
    --) shift; command=("$@"); break ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
((${#command[@]})) || command=(scripts/run-tests.sh)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }

# stress-ng comes from the project's package lists, like every other tool.
if ! command -v stress-ng >/dev/null; then
  "$here/scripts/install-deps.sh" >/dev/null
fi
load_workers=$(taskset -c "$cores" nproc)

logs="$(mktemp -d "${TMPDIR:-/tmp}/quorix-loaded-runs.XXXXXX")"
echo "== Logs in $logs"
if ((fresh)); then
  work="$logs/clone"
  git clone --quiet --no-hardlinks "$here" "$work"
  git -C "$work" checkout --quiet "$(git -C "$here" rev-parse HEAD)"
  # The support files that the install scripts would fetch again (each is checked there).
  if [[ -f "$here/third_party/vosk/libvosk.so" ]]; then
    mkdir -p "$work/third_party/vosk"
    cp "$here/third_party/vosk/libvosk.so" "$work/third_party/vosk/"
  fi
  if [[ -d "$here/tests/gui/node_modules" ]]; then
    cp -r "$here/tests/gui/node_modules" "$work/tests/gui/"
  fi
  echo "== Fresh clone of $(git -C "$work" rev-parse --short HEAD) in $work"
else
  work="$here"
fi

load_pid=""
stop_load() {
  if [[ -n "$load_pid" ]] && kill -0 "$load_pid" 2>/dev/null; then
    kill -TERM "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
  fi
  load_pid=""
}
trap stop_load EXIT
trap 'exit 130' INT TERM

taskset -c "$cores" stress-ng --cpu "$load_workers" --timeout 24h --quiet &
load_pid=$!
sleep 1
if ! kill -0 "$load_pid" 2>/dev/null; then
  echo "stress-ng did not start" >&2
  exit 1
fi
echo "== Load: stress-ng --cpu $load_workers on cores $cores (pid $load_pid)"
echo "== Command: ${command[*]}, pinned to cores $cores, $runs runs"

results=()
failures=0
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  start=$(date +%s)
  set +e
  (cd "$work" && CI=true taskset -c "$cores" "${command[@]}") </dev/null >"$log" 2>&1
  status=$?
  set -e
  seconds=$(($(date +%s) - start))
  if ((status == 0)); then
    verdict="passed"
  else
    verdict="FAILED (exit status $status)"
    failures=$((failures + 1))
  fi
  line="run $run: $((seconds / 60)) min $((seconds % 60)) s, $verdict"
  results+=("$line")
  echo "$line"
  # What ctest said, and the failing tests if any.
  grep -E '^(== .*: [0-9]+ s|[0-9]+% tests passed|The following tests FAILED| +[0-9]+ - )' "$log" |
    sed 's/^/    /' || true
done
stop_load

echo "== Summary (load: stress-ng --cpu $load_workers on cores $cores)"
printf '%s\n' "${results[@]}"
echo "$((runs - failures)) passed, $failures failed"
((failures == 0))
