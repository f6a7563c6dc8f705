#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release build first, then the
# same suite under AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer.
#
#   scripts/run-tests.sh             every stage, in order
#   scripts/run-tests.sh tsan        only the stages named (deps is always run first)
#
# Each stage is a function stage_<name> below, listed in STAGES; a stage that fails is reported
# and the next one still runs, so one run shows every failure. The time of each stage is
# printed as it ends and again in the summary. To add a stage, write its function and add its
# name to STAGES.
set -uo pipefail
cd "$(dirname "$0")/.."

STAGES=(release debug tsan windows)
jobs=$(nproc)
# The tests run twice as many at once as there are cores: the browser tests, the X and sound
# servers and the child programs wait on each other often enough that two cores stay busier
# (on two loaded cores the release suite took 172 s at four at once against 209 s at two).
test_jobs=$((2 * jobs))

stage_deps() {
  scripts/install-deps.sh &&
    # The browser tests' driver (playwright-core), beside Debian's Chromium.
    scripts/install-gui-test-deps.sh
}

# build_and_test PRESET: configure, build and run the preset's tests.
build_and_test() {
  local preset="$1"
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$test_jobs"
}

stage_release() { build_and_test release; }
stage_debug() { build_and_test debug; }
stage_tsan() { build_and_test tsan; }
# The core suite and the Windows backends, cross-built and run under Wine (docs/windows.md).
stage_windows() { QUORIX_JOBS="$jobs" scripts/test-windows.sh; }

summary=()
failed=()
run_stage() {
  local name="$1"
  local start=$SECONDS
  echo "== Stage $name"
  "stage_$name"
  local status=$?
  local line="== $name: $((SECONDS - start)) s"
  ((status == 0)) || { line+=" (FAILED)"; failed+=("$name"); }
  echo "$line"
  summary+=("$line")
  return $status
}

selected=("$@")
((${#selected[@]})) || selected=("${STAGES[@]}")
for name in "${selected[@]}"; do
  if ! declare -F "stage_$name" >/dev/null; then
    echo "unknown stage « $name » (stages: ${STAGES[*]})" >&2
    exit 2
  fi
done

total_start=$SECONDS
# Nothing can run without the dependencies.
run_stage deps || { printf '%s\n' "${summary[@]}"; exit 1; }
for name in "${selected[@]}"; do
  [[ "$name" == deps ]] && continue
  run_stage "$name"
done

echo "== Summary ($jobs build jobs, $test_jobs test jobs)"
printf '%s\n' "${summary[@]}"
echo "== total: $((SECONDS - total_start)) s"
if ((${#failed[@]})); then
  echo "== failed stages: ${failed[*]}"
  exit 1
fi
