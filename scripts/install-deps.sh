#!/usr/bin/env bash
# Installs what QUORIX needs to build and test, and only what is missing: Debian packages with
# apt-get, the Windows build's libraries built from Debian's source packages into
# third_party/windows/, and the speech-recognition library libvosk taken out of its npm package
# (Linux and Windows builds) into third_party/vosk/ (both git-ignored), checked against their
# SHA-256. Safe to run again.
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

# libvosk: the Linux x86-64 build and the Windows x86-64 one (libvosk.dll with the three
# runtime DLLs it loads), all shipped in the npm package and checked against their SHA-256,
# never a download from elsewhere.
VOSK_VERSION=0.3.39
VOSK_DIR=third_party/vosk
# "<path in the package> <SHA-256>": the file lands in $VOSK_DIR under the same relative name
# minus the package's lib/ (linux-x86_64/libvosk.so goes to $VOSK_DIR/libvosk.so).
VOSK_FILES=(
  "linux-x86_64/libvosk.so 9f94ef218c32e271ae8ac84065ab25191af48832c06c6e624984b1c80f0b0920"
  "win-x86_64/libvosk.dll 9ee0301e8c29ba7e2219e99664bcb687fe2575d0379b76b3d0be39ccc0112038"
  "win-x86_64/libgcc_s_seh-1.dll e16de83d48247cde2581ec36279102dda00b7d7b36558cad72164e3c4caae0a4"
  "win-x86_64/libstdc++-6.dll 1766f6e252410086c26400ab085e017e7ad5e8993f3d19dda87a13a1e978f0a2"
  "win-x86_64/libwinpthread-1.dll 5b60907df42009f1ba437e7f2a6278651be97f4993869105d8a31086138e4570"
)
vosk_target() {
  case "$1" in
    linux-x86_64/*) echo "$VOSK_DIR/${1#linux-x86_64/}" ;;
    *) echo "$VOSK_DIR/$1" ;;
  esac
}
vosk_missing=0
for entry in "${VOSK_FILES[@]}"; do
  read -r rel sum <<<"$entry"
  target=$(vosk_target "$rel")
  if [[ ! -f "$target" ]] || ! echo "$sum  $target" | sha256sum -c --status; then
    vosk_missing=1
  fi
done
if ((vosk_missing)); then
  if ! command -v npm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm
  fi
  echo "== libvosk $VOSK_VERSION"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "vosk@$VOSK_VERSION" >/dev/null && tar xzf "vosk-$VOSK_VERSION.tgz")
  # Every file is checked before any is installed: a package that differs in one file is
  # refused whole.
  for entry in "${VOSK_FILES[@]}"; do
    read -r rel sum <<<"$entry"
    if ! echo "$sum  $tmp/package/lib/$rel" | sha256sum -c --status; then
      echo "libvosk : empreinte SHA-256 inattendue pour $rel, paquet refusé." >&2
      exit 1
    fi
  done
  for entry in "${VOSK_FILES[@]}"; do
    read -r rel sum <<<"$entry"
    target=$(vosk_target "$rel")
    mkdir -p "$(dirname "$target")"
    install -m 0755 "$tmp/package/lib/$rel" "$target"
  done
fi
echo "== Dépendances prêtes."
