#!/usr/bin/env bash
# Installs what QUORIX needs to build and test, and only what is missing: Debian packages with
# apt-get, the Windows build's libraries built from Debian's source packages into
# third_party/windows/, and the speech-recognition library libvosk taken out of its npm package
# into third_party/vosk/ (both git-ignored), checked against its SHA-256. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3 clang-format clang lld
  nlohmann-json3-dev libutf8proc-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
# Subsystems add their packages in scripts/packages.d/*.txt (one package a line).
if compgen -G "scripts/packages.d/*.txt" >/dev/null; then
  while read -r pkg; do
    [[ -n "$pkg" && "$pkg" != \#* ]] && PACKAGES+=("$pkg")
  done < <(cat scripts/packages.d/*.txt)
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]})); then
  echo "== Paquets Debian à installer : ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build's own libraries, from Debian's source packages (skipped when up to date).
scripts/build-windows-libs.sh

# libvosk: the Linux x86-64 build shipped in the npm package, never a download from elsewhere.
VOSK_VERSION=0.3.39
VOSK_SHA256=9f94ef218c32e271ae8ac84065ab25191af48832c06c6e624984b1c80f0b0920
VOSK_DIR=third_party/vosk
if [[ ! -f "$VOSK_DIR/libvosk.so" ]] || ! echo "$VOSK_SHA256  $VOSK_DIR/libvosk.so" | sha256sum -c --status; then
  if ! command -v npm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm
  fi
  echo "== libvosk $VOSK_VERSION"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "vosk@$VOSK_VERSION" >/dev/null && tar xzf "vosk-$VOSK_VERSION.tgz")
  lib="$tmp/package/lib/linux-x86_64/libvosk.so"
  if ! echo "$VOSK_SHA256  $lib" | sha256sum -c --status; then
    echo "libvosk : empreinte SHA-256 inattendue, fichier refusé." >&2
    exit 1
  fi
  mkdir -p "$VOSK_DIR"
  install -m 0755 "$lib" "$VOSK_DIR/libvosk.so"
fi
echo "== Dépendances prêtes."
