#!/usr/bin/env bash
# Our patch engine side by side with bsdiff/bspatch, xdelta3 -9 (source window as
# large as the file) and zstd -19 --long=31 --patch-from (single-threaded, for its
# smallest patches), in one run, on four corpora made at run time in WORK_DIR:
#   gamedata  a 200 MiB game data file (bench/patch_corpus.py): 1% scattered edits,
#             three 4 MiB blocks moved, 1 MiB cut, 1 MiB inserted;
#   library   a real shared library across two Debian builds (libmergedlo.so of the
#             two newest libreoffice-core packages the archive offers);
#   program   the whole program tree of those two packages;
#   source    a real source tree across two releases (the headers and build files of
#             the two newest postgresql-server-dev-15 packages).
# Packages are fetched with apt-get download (symbolic links in them are dropped, as
# a patch holds none). The trees are given to the single-file tools as tar archives.
# Reported: patch bytes, build and apply wall time and peak memory (/usr/bin/time);
# apply is the median of three runs, the tools taking turns, page cache warm, and ours
# includes its checks of old and new files, its syncs and the removal of the old files. vxpatch uses every
# core (the line above the table says how many); the peers run on one.
# Usage: bench/patch_engine.sh [BUILD_DIR] [WORK_DIR]   (WORK_DIR keeps the corpora)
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
corpus="$work/corpus"
out="$work/out"
rm -rf "$out"
mkdir -p "$corpus" "$out"

[[ -f "$corpus/gamedata/new/data.pak" ]] || python3 "$top/bench/patch_corpus.py" "$corpus"

# fetch PACKAGE DIR: DIR/old and DIR/new hold the two newest versions' files.
fetch() {
  local package="$1" dir="$2" versions
  [[ -d "$dir/new" ]] && return
  mapfile -t versions < <(apt-cache madison "$package" | awk -F'|' '{gsub(/ /, "", $2); print $2}' |
    sort -u | sort -V -r | head -n 2)
  if ((${#versions[@]} < 2)); then
    echo "the archive offers fewer than two versions of $package" >&2
    exit 1
  fi
  rm -rf "$dir" && mkdir -p "$dir/debs"
  (cd "$dir/debs" && apt-get download -q "$package=${versions[1]}" "$package=${versions[0]}" >/dev/null 2>&1)
  local side=old
  for version in "${versions[1]}" "${versions[0]}"; do
    dpkg-deb -x "$(ls "$dir"/debs/*"${version#*:}"*.deb)" "$dir/$side"
    find "$dir/$side" -type l -delete
    side=new
  done
  rm -rf "$dir/debs"
  echo "$package: ${versions[1]} -> ${versions[0]}" >"$dir/versions"
}
fetch libreoffice-core "$corpus/program"
fetch postgresql-server-dev-15 "$corpus/source"
if [[ ! -f "$corpus/library/new/libmergedlo.so" ]]; then
  for side in old new; do
    mkdir -p "$corpus/library/$side"
    cp "$corpus/program/$side/usr/lib/libreoffice/program/libmergedlo.so" "$corpus/library/$side/"
  done
fi

run() { # run LOG COMMAND...: wall time and peak memory of one run into LOG ("seconds KB")
  local log="$1" start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$log.mem" "$@" >/dev/null 2>"$log.err" || {
    cat "$log.err"
    exit 1
  }
  end=$EPOCHREALTIME
  echo "$(echo "$end - $start" | bc -l) $(tail -n 1 "$log.mem")" >"$log"
}

median() { sort -n "$1.1" "$1.2" "$1.3" | sed -n 2p >"$1"; } # median LOG: of LOG.1 to LOG.3

fail() {
  echo "$1" >&2
  exit 1
}
seconds() { cut -d' ' -f1 "$1"; }
bytes() { stat -c %s "$1"; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.3f'; }

row() { # row CORPUS TOOL PATCH BUILD_LOG APPLY_LOG
  local bt bm at am
  read -r bt bm <"$4"
  read -r at am <"$5"
  printf '| %-8s | %-20s | %11d | %7.2f | %8.0f | %7.3f | %8.0f |\n' "$1" "$2" "$(bytes "$3")" \
    "$bt" "$((bm / 1024))" "$at" "$((am / 1024))"
}

echo "vxpatch with $(nproc) threads; peers single-threaded; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for dir in program source; do cat "$corpus/$dir/versions"; done
echo
echo "| corpus   | tool                 | patch bytes | build s | build MB | apply s | apply MB |"
echo "|----------|----------------------|-------------|---------|----------|---------|----------|"
ratios=""
for name in gamedata library program source; do
  old_dir="$corpus/$name/old"
  new_dir="$corpus/$name/new"
  o="$out/$name"
  mkdir -p "$o"
  case "$name" in
    gamedata) old="$old_dir/data.pak" new="$new_dir/data.pak" ;;
    library) old="$old_dir/libmergedlo.so" new="$new_dir/libmergedlo.so" ;;
    *)
      old="$o/old.tar" new="$o/new.tar"
      for side in old new; do
        tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf "$o/$side.tar" \
          -C "$corpus/$name/$side" .
      done
      ;;
  esac
  window=$(($(bytes "$old") > $(bytes "$new") ? $(bytes "$old") : $(bytes "$new")))

  run "$o/ours.build" "$vxpatch" build "$old_dir" "$new_dir" "$o/ours.rtp"
  run "$o/xdelta.build" xdelta3 -9 -B "$window" -e -f -s "$old" "$new" "$o/xdelta.vcdiff"
  run "$o/bsdiff.build" bsdiff "$old" "$new" "$o/bsdiff.patch"
  run "$o/zstd.build" zstd -q -f -19 --single-thread --long=31 --patch-from="$old" "$new" -o "$o/zstd.zst"

  # The applies take turns, three rounds, so that a drift of the machine's speed
  # touches every tool alike; each output is checked.
  for i in 1 2 3; do
    rm -rf "$o/target" && cp -a "$old_dir" "$o/target" && sync
    run "$o/ours.apply.$i" "$vxpatch" apply "$o/target" "$o/ours.rtp" -u
    diff -r "$o/target" "$new_dir" >/dev/null || fail "vxpatch: wrong result on $name"
    rm -f "$o/xdelta.out"
    run "$o/xdelta.apply.$i" xdelta3 -d -B "$window" -f -s "$old" "$o/xdelta.vcdiff" "$o/xdelta.out"
    cmp -s "$o/xdelta.out" "$new" || fail "xdelta3: wrong result on $name"
    rm -f "$o/bsdiff.out"
    run "$o/bsdiff.apply.$i" bspatch "$old" "$o/bsdiff.out" "$o/bsdiff.patch"
    cmp -s "$o/bsdiff.out" "$new" || fail "bspatch: wrong result on $name"
    rm -f "$o/zstd.out"
    run "$o/zstd.apply.$i" zstd -q -f -d --long=31 --patch-from="$old" "$o/zstd.zst" -o "$o/zstd.out"
    cmp -s "$o/zstd.out" "$new" || fail "zstd: wrong result on $name"
    rm -f "$o"/*.out
  done
  for tool in ours xdelta bsdiff zstd; do median "$o/$tool.apply"; done
  rm -rf "$o/target"

  row "$name" "vxpatch" "$o/ours.rtp" "$o/ours.build" "$o/ours.apply"
  row "$name" "xdelta3 -9" "$o/xdelta.vcdiff" "$o/xdelta.build" "$o/xdelta.apply"
  row "$name" "bsdiff / bspatch" "$o/bsdiff.patch" "$o/bsdiff.build" "$o/bsdiff.apply"
  row "$name" "zstd -19 --long=31" "$o/zstd.zst" "$o/zstd.build" "$o/zstd.apply"
  smallest=$(bytes "$o/xdelta.vcdiff")
  for peer in "$o/bsdiff.patch" "$o/zstd.zst"; do
    ((smallest < $(bytes "$peer"))) || smallest=$(bytes "$peer")
  done
  read -r _ build_kb <"$o/ours.build"
  read -r _ apply_kb <"$o/ours.apply"
  ratios+="$name: patch $(ratio "$(bytes "$o/ours.rtp")" "$smallest") x the smallest peer;"
  ratios+=" build $(ratio "$(seconds "$o/ours.build")" "$(seconds "$o/xdelta.build")") x xdelta3 -9,"
  ratios+=" $(ratio "$(seconds "$o/ours.build")" "$(seconds "$o/bsdiff.build")") x bsdiff,"
  ratios+=" $((build_kb / 1024)) MB;"
  ratios+=" apply $(ratio "$(seconds "$o/ours.apply")" "$(seconds "$o/zstd.apply")") x zstd -d,"
  ratios+=" $((apply_kb / 1024)) MB"$'\n'
done
echo
printf '%s' "$ratios"
