#!/usr/bin/env bash
# GetFileChecksum against `openssl dgst -md5` on the same 1 GiB file, best of
# three runs each, file in the page cache for both. Usage: bench/checksum.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build/release}"
cmake --build "$build" --target checksum_bench >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/one-gib.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$file"
cat "$file" > /dev/null

# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

read -r ours _ < <(best "$build/bench/checksum_bench" "$file" 1)
read -r theirs _ < <(best openssl dgst -md5 "$file")
[[ "$("$build/bench/checksum_bench" "$file" 1 | cut -d' ' -f1)" == "$(openssl dgst -md5 -r "$file" | cut -c1-32)" ]] || { echo "digests differ"; exit 1; }
printf 'GetFileChecksum:    %.3f s  (%.0f MB/s)\n' "$ours" "$(echo "1073.741824 / $ours" | bc -l)"
printf 'openssl dgst -md5:  %.3f s  (%.0f MB/s)\n' "$theirs" "$(echo "1073.741824 / $theirs" | bc -l)"
printf 'throughput ratio (ours / openssl): %.2f\n' "$(echo "$theirs / $ours" | bc -l)"
