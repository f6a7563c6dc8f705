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
# Usage: scripts/test-windows.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${QUORIX_JOBS:-$(nproc)}

QUORIX_JOBS="$jobs" scripts/build-windows-libs.sh

echo "== Build windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

export WINEPREFIX=$root/build/windows/wine
export WINEDEBUG=-all
# No Mono or Gecko installer at the prefix's creation: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export TMPDIR=$root/build/windows/tmp
mkdir -p "$TMPDIR"

stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
}
trap stop_wine EXIT
# Fails when a server of this prefix already runs: that one serves as well.
wineserver -p >/dev/null 2>&1 </dev/null || true
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "== Préfixe Wine (première fois)"
fi
wineboot -i >/dev/null 2>&1 </dev/null

echo "== Tests windows (Wine)"
ctest --preset windows -j "$jobs" "$@"
