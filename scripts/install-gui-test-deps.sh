#!/bin/sh
# Installs the browser-test driver of the pages (playwright-core, pinned in
# tests/gui/package.json) when it is missing. It drives the system's Chromium; no browser is
# downloaded. Never writes a package-lock.json.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/tests/gui"
if [ -d "$dir/node_modules/playwright-core" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  # Debian's Node.js, unless the machine has one of its own already.
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm
fi
cd "$dir"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-package-lock --no-audit --no-fund
