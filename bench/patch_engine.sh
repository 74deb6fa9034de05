#!/usr/bin/env bash
# Our patch engine side by side with xdelta3 -9, bsdiff/bspatch and
# zstd -19 --long=31 --patch-from (single-threaded, for its smallest patches), on a
# corpus generated at run time (bench/patch_corpus.py): a 200 MiB game data file, a
# program built twice with g++, and 500 small files. The trees of small files are
# compared as tar archives for the single-file tools. Reports patch size, build and
# apply time (apply: best of three, page cache warm for every tool) and peak memory
# (/usr/bin/time); our apply includes its checks of old and new files and its syncs.
# Usage: bench/patch_engine.sh [BUILD_DIR] [WORK_DIR]   (WORK_DIR keeps the corpus)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build/release}"
cmake --build "$build" --target vxpatch >/dev/null
vxpatch="$build/tools/vxpatch/vxpatch"
if [[ -n "${2:-}" ]]; then
  work="$2"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
[[ -d "$work/corpus/smallfiles" ]] || python3 "$top/bench/patch_corpus.py" "$work/corpus"
out="$work/out"
rm -rf "$out"
mkdir -p "$out"

run() {  # run LOG COMMAND...: wall time and peak memory of one run into LOG ("seconds KB")
  local log="$1" start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$log.mem" "$@" >/dev/null 2>"$log.err" || { cat "$log.err"; exit 1; }
  end=$EPOCHREALTIME
  echo "$(echo "$end - $start" | bc -l) $(tail -n 1 "$log.mem")" > "$log"
}

best_of_three() {  # best_of_three LOG PREPARE COMMAND...: fastest of three runs
  local log="$1" prepare="$2" best="" t m
  shift 2
  for _ in 1 2 3; do
    eval "$prepare"
    run "$log.one" "$@"
    read -r t m < "$log.one"
    if [[ -z "$best" ]] || (($(echo "$t < ${best% *}" | bc -l))); then best="$t $m"; fi
  done
  echo "$best" > "$log"
}

row() {  # row CORPUS TOOL PATCH BUILD_LOG APPLY_LOG
  local bt bm at am
  read -r bt bm < "$4"
  read -r at am < "$5"
  printf '| %-10s | %-22s | %12d | %8.2f | %8.0f | %7.4f | %8.0f |\n' "$1" "$2" "$(stat -c %s "$3")" \
    "$bt" "$((bm / 1024))" "$at" "$((am / 1024))"
}

ratios=""
echo "| corpus     | tool                   | patch bytes  | build s  | build MB | apply s | apply MB |"
echo "|------------|------------------------|--------------|----------|----------|---------|----------|"
for corpus in gamedata program smallfiles; do
  old_dir="$work/corpus/$corpus/old"
  new_dir="$work/corpus/$corpus/new"
  case "$corpus" in
    gamedata) old="$old_dir/data.pak" new="$new_dir/data.pak" ;;
    program) old="$old_dir/game.exe" new="$new_dir/game.exe" ;;
    smallfiles)
      old="$out/small-old.tar" new="$out/small-new.tar"
      for side in old new; do
        tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf "$out/small-$side.tar" \
          -C "$work/corpus/$corpus/$side" .
      done
      ;;
  esac
  o="$out/$corpus"
  mkdir -p "$o"

  run "$o/ours.build" "$vxpatch" build "$old_dir" "$new_dir" "$o/ours.rtp"
  best_of_three "$o/ours.apply" "rm -rf '$o/target'; cp -a '$old_dir' '$o/target'; sync" \
    "$vxpatch" apply "$o/target" "$o/ours.rtp" -u
  diff -r "$o/target" "$new_dir" >/dev/null || { echo "ours: wrong result on $corpus"; exit 1; }

  run "$o/xdelta.build" xdelta3 -9 -e -f -s "$old" "$new" "$o/xdelta.vcdiff"
  best_of_three "$o/xdelta.apply" "rm -f '$o/xdelta.out'" xdelta3 -d -f -s "$old" "$o/xdelta.vcdiff" "$o/xdelta.out"
  cmp -s "$o/xdelta.out" "$new" || { echo "xdelta3: wrong result on $corpus"; exit 1; }

  run "$o/bsdiff.build" bsdiff "$old" "$new" "$o/bsdiff.patch"
  best_of_three "$o/bsdiff.apply" "rm -f '$o/bsdiff.out'" bspatch "$old" "$o/bsdiff.out" "$o/bsdiff.patch"
  cmp -s "$o/bsdiff.out" "$new" || { echo "bspatch: wrong result on $corpus"; exit 1; }

  run "$o/zstd.build" zstd -q -f -19 --single-thread --long=31 --patch-from="$old" "$new" -o "$o/zstd.zst"
  best_of_three "$o/zstd.apply" "rm -f '$o/zstd.out'" zstd -q -f -d --long=31 --patch-from="$old" "$o/zstd.zst" -o "$o/zstd.out"
  cmp -s "$o/zstd.out" "$new" || { echo "zstd: wrong result on $corpus"; exit 1; }

  row "$corpus" "vxpatch (all cores)" "$o/ours.rtp" "$o/ours.build" "$o/ours.apply"
  row "$corpus" "xdelta3 -9" "$o/xdelta.vcdiff" "$o/xdelta.build" "$o/xdelta.apply"
  row "$corpus" "bsdiff / bspatch" "$o/bsdiff.patch" "$o/bsdiff.build" "$o/bsdiff.apply"
  row "$corpus" "zstd -19 --long=31" "$o/zstd.zst" "$o/zstd.build" "$o/zstd.apply"
  smallest=$(stat -c %s "$o/xdelta.vcdiff" "$o/bsdiff.patch" "$o/zstd.zst" | sort -n | head -1)
  read -r ours_apply _ < "$o/ours.apply"
  read -r zstd_apply _ < "$o/zstd.apply"
  ratios="$ratios$(printf '%s: patch %.3f x the smallest other; apply %.2f x zstd -d' "$corpus" \
    "$(echo "$(stat -c %s "$o/ours.rtp") / $smallest" | bc -l)" \
    "$(echo "$ours_apply / $zstd_apply" | bc -l)")"$'\n'
done
echo
printf '%s' "$ratios"
