#!/usr/bin/env bash
# Cross-builds, for 32-bit Windows, the libraries that the Windows programs link
# statically: zstd, libdivsufsort, libsodium and libzip from Debian's source
# packages (with Debian's patches applied), GoogleTest from Debian's googletest
# sources, and Info-ZIP UnZip's unzip.exe, which the updater drives as a
# program. zlib comes from Debian's libz-mingw-w64-dev.
#
#   scripts/windows-deps.sh [PREFIX]     (default: build/windows-deps)
#
# Each library is built once into PREFIX and reused: a stamp names the source
# version it was built from, so a newer Debian source rebuilds that library
# only. Needs the packages of scripts/packages.txt and deb-src entries for
# Debian's archive, which scripts/ensure-packages.sh adds.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(realpath -m "${1:-$top/build/windows-deps}")"
triple=i686-w64-mingw32
toolchain="$top/cmake/toolchain-$triple.cmake"
jobs="$(nproc)"
work="$prefix/src"
mkdir -p "$prefix" "$work"

log() { echo "windows-deps: $*"; }

# The source version apt would fetch for a source package (the newest).
source_version() {
  apt-get source --print-uris -qq "$1" 2>/dev/null |
    sed -n "s/.* ${1}_\\([^ ]*\\)\\.dsc .*/\\1/p" | head -n 1
}

# Unpacks a Debian source package into $work and prints its folder.
unpack() {
  local package="$1" version="$2"
  local folder="$work/$package-$version"
  if [[ ! -d "$folder" ]]; then
    local download="$work/download-$package"
    rm -rf "$download" && mkdir -p "$download"
    (cd "$download" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1) || {
      echo "windows-deps: cannot download the source of $package $version (are deb-src entries configured? run scripts/ensure-packages.sh)" >&2
      exit 1
    }
    local dsc
    dsc="$(ls "$download"/*.dsc | head -n 1)"
    dpkg-source --no-check -x "$dsc" "$folder.tmp" >/dev/null
    mv "$folder.tmp" "$folder"
    rm -rf "$download"
  fi
  echo "$folder"
}

# Runs `build_<name> <source folder>` unless the stamp says this version is built.
build_once() {
  local name="$1" package="$2"
  local version
  version="$(source_version "$package")"
  [[ -n "$version" ]] || { echo "windows-deps: no source package $package" >&2; exit 1; }
  local stamp="$prefix/stamps/$name"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$version" ]]; then
    return
  fi
  log "building $name $version"
  local src
  src="$(unpack "$package" "$version")"
  "build_$name" "$src"
  mkdir -p "$prefix/stamps"
  echo "$version" > "$stamp"
}

cmake_build() {
  local name="$1" src="$2"
  shift 2
  local build="$work/build-$name"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0069=NEW "$@" >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log"; exit 1; }
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { tail -n 30 "$build.log"; exit 1; }
  cmake --install "$build" >>"$build.log" 2>&1 || { tail -n 30 "$build.log"; exit 1; }
}

build_zstd() {
  cmake_build zstd "$1/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=ON
}

build_divsufsort() {
  cmake_build divsufsort "$1" -DBUILD_EXAMPLES=OFF -DBUILD_DIVSUFSORT64=OFF
}

build_zip() {
  # Windows' own crypto (BCrypt) for the archive encryption libzip can read;
  # the updater only reads plain archives.
  cmake_build zip "$1" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON
}

build_sodium() {
  local src="$1"
  local build="$work/build-sodium"
  rm -rf "$build" && cp -a "$src" "$build"
  (
    cd "$build"
    # Debian's source ships without the generated configure script.
    ./autogen.sh -s >build.log 2>&1
    ./configure --host="$triple" --disable-shared --enable-static --disable-pie \
      --prefix="$prefix" CC="$triple-gcc-posix" >>build.log 2>&1
    make -j "$jobs" >>build.log 2>&1
    make install >>build.log 2>&1
  ) || { tail -n 30 "$build/build.log"; exit 1; }
}

build_unzip() {
  local src="$1"
  local build="$work/build-unzip"
  rm -rf "$build" && cp -a "$src" "$build"
  # winnt.h names a bit field CR, which UnZip defines as a macro: windows.h
  # goes first so the macro comes after it. The C CRC code, not the assembler.
  make -C "$build" -f win32/Makefile.gcc CC="$triple-gcc-posix" AR="$triple-ar" \
    RC="$triple-windres" NOASM=1 CC_CPU_OPT=-march=i686 "LOCAL_UNZIP=-include windows.h" \
    unzip.exe -j "$jobs" >"$build/build.log" 2>&1 || { tail -n 30 "$build/build.log"; exit 1; }
  mkdir -p "$prefix/bin"
  cp "$build/unzip.exe" "$prefix/bin/unzip.exe"
}

build_googletest() {
  cmake_build googletest "$1" -Dgtest_disable_pthreads=OFF
}

build_once zstd libzstd
build_once divsufsort libdivsufsort
build_once zip libzip
build_once sodium libsodium
build_once unzip unzip

# GoogleTest: Debian's googletest package installs its sources.
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
if [[ ! -f "$prefix/stamps/googletest" || "$(cat "$prefix/stamps/googletest")" != "$gtest_version" ]]; then
  log "building googletest $gtest_version"
  build_googletest /usr/src/googletest
  mkdir -p "$prefix/stamps"
  echo "$gtest_version" > "$prefix/stamps/googletest"
fi
log "ready in $prefix"
