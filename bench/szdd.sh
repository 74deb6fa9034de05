#!/usr/bin/env bash
# The publisher's compressor (vxcompress) against Debian's mscompress, and the
# updater's expansion (libmspack behind our file layer) against msexpand, on
# two generated 8 MiB inputs: text-like data and executables. Best wall time
# of three runs, peak memory, output size; every output is checked against
# the original. Usage: bench/szdd.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build/release}"
cmake --build "$build" --target vxcompress szdd_bench >/dev/null
vxcompress="$build/tools/compress/vxcompress"
expand="$build/bench/szdd_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
size=$((8 * 1024 * 1024))

# (head ends the pipelines early, which pipefail would count as a failure)
set +o pipefail
seq 1 2000000 | sed 's/$/ vexmoor patch line, with some words that repeat/' | head -c $size > "$work/text.dat"
find /usr/bin -maxdepth 1 -type f -size +20k -print0 | sort -z | xargs -0 cat 2>/dev/null | head -c $size > "$work/binary.dat"
set -o pipefail

# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

printf '%-8s %-22s %9s %9s %11s\n' input tool seconds "peak KiB" "bytes"
for name in text binary; do
  input="$work/$name.dat"
  cp "$input" "$work/m.dat"
  read -r t m <<< "$(best "$vxcompress" -o "$work/ours.da_" "$input")"
  printf '%-8s %-22s %9.3f %9d %11d\n' "$name" "vxcompress" "$t" "$m" "$(stat -c %s "$work/ours.da_")"
  # mscompress will not replace an existing output.
  read -r t m <<< "$(best sh -c "rm -f '$work/m.dat_'; mscompress '$work/m.dat'")"
  printf '%-8s %-22s %9.3f %9d %11d\n' "$name" "mscompress" "$t" "$m" "$(stat -c %s "$work/m.dat_")"

  read -r t m <<< "$(best "$expand" "$work/ours.da_" "$work/ours.out")"
  cmp -s "$work/ours.out" "$input" || { echo "our expansion differs"; exit 1; }
  printf '%-8s %-22s %9.3f %9d %11d\n' "$name" "expansion (libmspack)" "$t" "$m" "$size"
  read -r t m <<< "$(best sh -c "msexpand < '$work/ours.da_' > '$work/ms.out'")"
  cmp -s "$work/ms.out" "$input" || { echo "msexpand output differs"; exit 1; }
  printf '%-8s %-22s %9.3f %9d %11d\n' "$name" "msexpand" "$t" "$m" "$size"
done
