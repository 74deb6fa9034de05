#!/usr/bin/env bash
# The updater's extraction (UnzipArchive: zip directory check, UnZip into a
# staging folder, check, move into place) against UnZip alone ("unzip -o
# ARCHIVE -d FOLDER"), each into a fresh folder. Two archives made by Info-ZIP
# zip: the files of two Debian packages (Python's standard library), and a
# generated tree of 3000 small files beside one 64 MiB file. Best wall time
# of three runs and peak memory; both extractions are compared file by file.
# Usage: bench/extraction.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build/release}"
cmake --build "$build" --target extraction_bench >/dev/null
ours="$build/bench/extraction_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

dpkg -L libpython3.11-minimal libpython3.11-stdlib | while read -r f; do
  if [[ -f "$f" && ! -L "$f" ]]; then echo "${f#/}"; fi
done > "$work/real.list"
(cd / && zip -q -X "$work/real.zip" -@ < "$work/real.list")

mkdir -p "$work/gen"
for d in $(seq 1 30); do
  mkdir -p "$work/gen/folder$d"
  for f in $(seq 1 100); do
    printf 'file %d of folder %d, a line that a game data file might hold\n' "$f" "$d" |
      head -c $((200 + f * 37)) > "$work/gen/folder$d/data$f.txt"
  done
done
set +o pipefail
find /usr/bin -maxdepth 1 -type f -size +20k -print0 | sort -z | xargs -0 cat 2>/dev/null |
  head -c $((64 * 1024 * 1024)) > "$work/gen/large.bin"
set -o pipefail
(cd "$work/gen" && zip -q -r -X "$work/generated.zip" .)

# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

printf '%-10s %-14s %9s %9s %7s\n' archive tool seconds "peak KiB" files
for name in real generated; do
  archive="$work/$name.zip"
  read -r t m <<< "$(best sh -c "rm -rf '$work/ours' && '$ours' '$archive' '$work/ours'")"
  printf '%-10s %-14s %9.3f %9d %7d\n' "$name" "UnzipArchive" "$t" "$m" "$(find "$work/ours" -type f | wc -l)"
  read -r t m <<< "$(best sh -c "rm -rf '$work/plain' && unzip -o '$archive' -d '$work/plain'")"
  printf '%-10s %-14s %9.3f %9d %7d\n' "$name" "unzip -o" "$t" "$m" "$(find "$work/plain" -type f | wc -l)"
  diff -r "$work/ours" "$work/plain" > /dev/null || { echo "the extractions differ"; exit 1; }
done
