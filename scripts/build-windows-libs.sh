#!/usr/bin/env bash
# Builds the libraries of the Windows build that Debian ships for Linux only, from Debian's own
# source packages at pinned versions, with the mingw-w64 toolchain file, into
# third_party/windows/prefix (git-ignored): utf8proc, PCRE2 (with its JIT), SDL2 (for the
# joysticks) and GoogleTest with gmock, all static. nlohmann-json is headers only and is copied from Debian's package; zlib is
# Debian's mingw package (libz-mingw-w64-dev). Nothing comes from anywhere but the machine's
# Debian sources: apt-get checks every file against the signed archive index.
#
# Skipped when the prefix was built from the same versions. Needs the deb-src entries of the
# machine's Debian sources: when missing, they are added as a file of their own beside
# /etc/apt/sources.list.d/debian.sources (same archives, suites and keys).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

UTF8PROC_VERSION=2.8.0-1
# 10.42-1+deb12u2 (the security update) is listed in the index but its files cannot be fetched
# from this machine's mirror; the archive's own bookworm version is taken instead.
PCRE2_VERSION=10.42-1
GOOGLETEST_VERSION=1.12.1-0.2
# The version that the Linux build takes from libsdl2-dev, so both builds use one API.
SDL2_VERSION=2.26.5+dfsg-1
NLOHMANN_JSON_VERSION=3.11.2-2

prefix=$root/third_party/windows/prefix
work=$root/third_party/windows/src
stamp=$prefix/.versions
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${QUORIX_JOBS:-4}
wanted="utf8proc=$UTF8PROC_VERSION pcre2=$PCRE2_VERSION googletest=$GOOGLETEST_VERSION libsdl2=$SDL2_VERSION nlohmann-json3=$NLOHMANN_JSON_VERSION toolchain=$(sha256sum "$toolchain" | cut -c1-16)"

if [[ -f "$stamp" && "$(cat "$stamp")" == "$wanted" ]]; then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

installed=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev 2>/dev/null || true)
if [[ "$installed" != "$NLOHMANN_JSON_VERSION" ]]; then
  echo "nlohmann-json3-dev $NLOHMANN_JSON_VERSION attendu, $installed installé." >&2
  exit 1
fi

if ! apt-cache showsrc utf8proc 2>/dev/null | grep -q '^Package: utf8proc'; then
  main_sources=/etc/apt/sources.list.d/debian.sources
  src_sources=/etc/apt/sources.list.d/quorix-deb-src.sources
  if [[ ! -f "$main_sources" ]]; then
    echo "Aucune source deb-src et pas de $main_sources : ajoute les entrées deb-src de Debian." >&2
    exit 1
  fi
  echo "== Sources Debian (deb-src) ajoutées dans $src_sources"
  sed 's/^Types:.*$/Types: deb-src/' "$main_sources" | $SUDO tee "$src_sources" >/dev/null
  $SUDO apt-get update -qq
fi

rm -rf "$work" "$prefix"
mkdir -p "$work/download" "$prefix"

# fetch PACKAGE VERSION: the source tree of that exact version, Debian's patches applied.
fetch() {
  local package=$1 version=$2
  (cd "$work/download" && apt-get source -qq --download-only "$package=$version" 2>/dev/null)
  local dsc
  dsc=$(ls "$work/download/${package}_${version#*:}.dsc")
  dpkg-source --no-check -x "$dsc" "$work/$package" >/dev/null
}

# build NAME SOURCE_DIR CMAKE_OPTIONS...
build() {
  local name=$1 source=$2
  shift 2
  echo "== $name pour Windows"
  cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$work/build-$name.log" 2>&1 || { cat "$work/build-$name.log" >&2; exit 1; }
  cmake --build "$work/build-$name" -j "$jobs" >>"$work/build-$name.log" 2>&1 &&
    cmake --install "$work/build-$name" >>"$work/build-$name.log" 2>&1 ||
    { tail -50 "$work/build-$name.log" >&2; exit 1; }
}

fetch utf8proc "$UTF8PROC_VERSION"
build utf8proc "$work/utf8proc" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF

fetch pcre2 "$PCRE2_VERSION"
build pcre2 "$work/pcre2" -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
  -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
  -DPCRE2_BUILD_TESTS=OFF

fetch libsdl2 "$SDL2_VERSION"
# The joystick subsystem and what it stands on (events, threads, timers, library loading).
# Video stays, without any renderer or graphics API: the DirectInput joysticks need SDL's
# hidden helper window, which lives in its Windows video driver. HIDAPI stays for the
# controllers it reads directly and for the virtual joysticks, which hang on it.
build sdl2 "$work/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_CCACHE=OFF \
  -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON \
  -DSDL_AUDIO=OFF -DSDL_RENDER=OFF -DSDL_HAPTIC=OFF -DSDL_POWER=OFF -DSDL_SENSOR=OFF \
  -DSDL_FILESYSTEM=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF \
  -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_RENDER_D3D=OFF -DSDL_WASAPI=OFF \
  -DSDL_DUMMYAUDIO=OFF -DSDL_DISKAUDIO=OFF -DSDL_OFFSCREEN=OFF

fetch googletest "$GOOGLETEST_VERSION"
# Windows' own threads and locks, not the POSIX layer of the compiler's runtime.
build googletest "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON

echo "== nlohmann-json (en-têtes)"
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

rm -rf "$work"
echo "$wanted" >"$stamp"
echo "== Bibliothèques Windows prêtes dans third_party/windows/prefix"
