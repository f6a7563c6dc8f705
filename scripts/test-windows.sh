#!/usr/bin/env bash
# The Windows stage of the tests: builds the Windows programs (cross-compiled with mingw-w64)
# and runs their tests under Wine through CTest.
#
# Wine runs in a prefix of this build alone (build/windows/wine), created at the first run, with
# one wineserver started here and stopped at the end: without it, the services that the first
# Windows program starts keep its output pipes open and every test waits for them. Both the
# server and wineboot have their output sent away for the same reason. TMPDIR stays the same for
# the prefix's life (Wine keeps its server's socket under it).
#
# The programs that make windows (the tray icon, the splash) need an X display: one Xvfb serves
# the whole stage, started before the Wine server, since Wine's desktop process, started by the
# first program of the prefix, keeps the display it found for every later one (without one it
# serves no window and no notification area at all). QUORIX_WINE_SCREEN tells the tests its size.
#
# Usage: scripts/test-windows.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${QUORIX_JOBS:-$(nproc)}
# As many tests at once as there are cores, not twice as many as the Linux stages run: with
# twice as many Wine programs side by side, two runs saw a program stall under Wine for
# minutes (a key watcher that never said it was ready, a test program and the smoke test
# frozen together), which no deadline of a test can absorb. The tests that share the Wine
# desktop run one at a time, first.
test_jobs=$jobs

QUORIX_JOBS="$jobs" scripts/build-windows-libs.sh

export WINEPREFIX=$root/build/windows/wine
export WINEDEBUG=-all
# No Mono or Gecko installer at the prefix's creation: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export TMPDIR=$root/build/windows/tmp
mkdir -p "$TMPDIR"

WINE_SCREEN=1600x900
xvfb_pid=""
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap stop_wine EXIT
# Xvfb picks a free display number itself and writes it to the descriptor it is given.
display_file=$TMPDIR/xvfb-display
rm -f "$display_file"
Xvfb -displayfd 9 -screen 0 "${WINE_SCREEN}x24" -nolisten tcp 9>"$display_file" \
  >/dev/null 2>&1 </dev/null &
xvfb_pid=$!
for _ in $(seq 600); do
  [[ -s "$display_file" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s "$display_file" ]]; then
  echo "Xvfb n'a pas démarré : les tests des fenêtres Windows n'ont pas d'écran." >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
export QUORIX_WINE_SCREEN=$WINE_SCREEN
# Fails when a server of this prefix already runs: that one serves as well.
wineserver -p >/dev/null 2>&1 </dev/null || true
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "== Préfixe Wine (première fois, pendant la compilation)"
fi
# The prefix is made while the programs build: it needs none of them, and its 10 to 30 s are
# mostly spent waiting on Wine's own processes.
wineboot -i >/dev/null 2>&1 </dev/null &
boot_pid=$!

echo "== Build windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
wait "$boot_pid"

echo "== Tests windows (Wine)"
ctest --preset windows -j "$test_jobs" "$@"
