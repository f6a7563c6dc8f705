#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release build first, then the
# same suite under AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The browser tests' driver (playwright-core), beside Debian's Chromium.
scripts/install-gui-test-deps.sh
jobs=$(nproc)
for preset in release debug tsan; do
  echo "== Build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== Tests $preset"
  ctest --preset "$preset" -j "$jobs"
done
# Windows: the core suite and the Windows backends, cross-built and run under Wine.
QUORIX_JOBS="$jobs" scripts/test-windows.sh
