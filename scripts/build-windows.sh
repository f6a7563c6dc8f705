#!/usr/bin/env bash
# Builds the portable Windows release: quorix.exe cross-compiled with mingw-w64 in the
# windows-release preset (-O2, symbols stripped, only the program: the tests' preset builds at
# -O1 and builds every test program), then dist/quorix-windows-x64.zip with the program, the
# speech library's DLLs, the pages, the patch notes and the read-me (scripts/make-windows-zip.py).
#
# Usage: scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORIX_JOBS:-$(nproc)}

# The packages, the Windows libraries and libvosk.dll with its DLLs: only what is missing.
QUORIX_JOBS="$jobs" scripts/install-deps.sh

echo "== Build windows-release"
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs"

echo "== Archive"
python3 scripts/make-windows-zip.py --program build/windows-release/app/quorix.exe \
  --out dist/quorix-windows-x64.zip
