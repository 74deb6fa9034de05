#!/usr/bin/env bash
# Builds and runs the whole test suite twice: with g++ as it ships, and with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer (which also
# builds the libFuzzer targets and runs each briefly), then the Windows build
# with its tests under Wine. Fails when any step fails.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/ensure-packages.sh
jobs="$(nproc)"
fuzz_seconds="${VX_FUZZ_SECONDS:-10}"

echo "== release build (g++) =="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure

echo "== sanitizer build (clang, ASan + UBSan) =="
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVX_SANITIZE=ON -DVX_FUZZ=ON -DVX_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== Windows build (mingw-w64, 32-bit; the tests under Wine) =="
scripts/windows-deps.sh "$top/build/windows-deps"
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WINDOWS_DEPS="$top/build/windows-deps" \
  -DVX_LINUX_BUILD="$top/build/release" >/dev/null
cmake --build build/windows -j "$jobs"
ctest --test-dir build/windows -j "$jobs" --output-on-failure

echo "== fuzzers (${fuzz_seconds}s each) =="
shopt -s nullglob
for fuzzer in build/asan/fuzz/*_fuzz; do
  name="$(basename "$fuzzer")"
  corpus="build/asan/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "fuzz/seeds/$name" ]] && seeds=("fuzz/seeds/$name")
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 2
done
echo "All tests passed."
