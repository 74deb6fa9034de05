#!/usr/bin/env bash
# Our patch engine side by side with bsdiff/bspatch, xdelta3 -9 (source window as
# large as the file), zstd -19 --long=31 --patch-from (single-threaded, for its
# smallest patches) and, when hdiffz and hpatchz (HDiffPatch, not a Debian package)
# are on PATH, hdiffz -m with its own recommended compression (-m-6 -SD -c-zstd-21-24:
# without -c it writes its diff uncompressed); in one run, on corpora made at run time
# in WORK_DIR:
#   gamedata  a 200 MiB game data file (bench/patch_corpus.py): 1% scattered edits,
#             three 4 MiB blocks moved, 1 MiB cut, 1 MiB inserted;
#   library   a real shared library across two Debian builds (libmergedlo.so of the
#             two newest libreoffice-core packages the archive offers);
#   elf64     libcrypto.so.3 of the two newest libssl3 (amd64) packages;
#   elf32     the same of the i386 packages;
#   pe64      systemd-bootx64.efi (a PE32+ program) of the two newest systemd-boot-efi;
#   pe32      systemd-bootia32.efi (PE32) of the i386 packages;
#   dll64     libstdc++-6.dll (PE32+), stripped, of two builds of one release: the
#             posix and the win32 threads packages of gcc-mingw-w64-x86-64;
#   dll32     the same of gcc-mingw-w64-i686 (PE32);
#   gcrypt64  libgcrypt-20.dll (PE32+), stripped, of two Debian releases: this one's
#             libgcrypt-mingw-w64-dev and the next one's (trixie), read through an index
#             of that release kept in WORK_DIR/apt (this release's archive holds no
#             Windows program at two versions); skipped, with a message, when it cannot
#             be fetched;
#   gcrypt32  the same of the i686 build (PE32);
#   program   the whole program tree of the two libreoffice-core packages;
#   source    a real source tree across two releases (the headers and build files of
#             the two newest postgresql-server-dev-15 packages); here "zstd per file"
#             is the sum of zstd -19 --patch-from of each changed file against its old
#             one and of each added file alone (paths and checks not counted).
# The single-file corpora give the ratio of the executable transform: the goal is a
# patch of at most 0.6 x bsdiff's. The gamedata apply is also timed against hpatchz
# followed by a sync (the same durability as ours, which syncs what it writes).
# Packages are fetched with apt-get download (symbolic links in them are dropped, as
# a patch holds none). The trees are given to the single-file tools as tar archives.
# Reported: patch bytes, build and apply wall time and peak memory (/usr/bin/time);
# apply is the median of three runs (five on gamedata), the tools taking turns, page
# cache warm, and ours includes its checks of old and new files, its syncs and the
# removal of the old files. vxpatch builds with --memory MEMORY_MIB (default 512) and
# uses every core (the line above the table says how many), and builds once more with
# --memory LOW_MEMORY_MIB (default 256) to show its peak within a smaller budget; the peers run on one but
# hdiffz, which uses four threads by default. Below the table, each corpus's ratios
# against the goals: executables at most 0.6 x bsdiff, the source tree at most 1.0 x the
# smallest peer, the gamedata apply at most 1.0 x hpatchz followed by a sync; and each
# build's peak memory against its --memory. With FORMAT1=1, vxpatch --format 1 is
# built too, at --memory MEMORY_MIB, and its size and peak reported the same way.
# Usage: bench/patch_engine.sh [BUILD_DIR] [WORK_DIR]   (WORK_DIR keeps the corpora)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build/release}"
memory="${MEMORY_MIB:-512}"
low_memory="${LOW_MEMORY_MIB:-256}"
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

fail() {
  echo "$1" >&2
  exit 1
}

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
# fetch_file DIR PACKAGE_OLD PACKAGE_NEW PATH [STRIP]: DIR/old/f and DIR/new/f are
# PATH of two packages (PACKAGE=VERSION, or two related packages), stripped with STRIP.
fetch_file() {
  local dir="$1" old="$2" new="$3" path="$4" strip="${5:-}"
  [[ -f "$dir/new/f" ]] && return
  rm -rf "$dir" && mkdir -p "$dir/debs" "$dir/old" "$dir/new"
  (cd "$dir/debs" && apt-get download -q "$old" >/dev/null 2>&1 && mkdir a && mv ./*.deb a/ &&
    apt-get download -q "$new" >/dev/null 2>&1 && mkdir b && mv ./*.deb b/) ||
    fail "cannot download $old and $new"
  local side
  for side in a b; do
    dpkg-deb -x "$dir"/debs/$side/*.deb "$dir/debs/$side/x"
  done
  if [[ -n "$strip" ]]; then
    $strip -o "$dir/old/f" "$dir"/debs/a/x/$path
    $strip -o "$dir/new/f" "$dir"/debs/b/x/$path
  else
    cp "$dir"/debs/a/x/$path "$dir/old/f"
    cp "$dir"/debs/b/x/$path "$dir/new/f"
  fi
  rm -rf "$dir/debs"
  echo "$(basename "$dir"): $old -> $new" >"$dir/versions"
}
# The two newest versions of a package, oldest first, as PACKAGE=VERSION.
two_newest() {
  apt-cache madison "$1" | awk -F'|' -v p="$1" '{gsub(/ /, "", $2); print p "=" $2}' |
    sort -u | sort -t= -k2 -V | tail -n 2
}
fetch_pair() { # fetch_pair DIR PACKAGE PATH [STRIP]
  local versions
  mapfile -t versions < <(two_newest "$2")
  ((${#versions[@]} == 2)) || fail "the archive offers fewer than two versions of $2"
  fetch_file "$1" "${versions[0]}" "${versions[1]}" "$3" "${4:-}"
}
# The next release's index, apart from the system's: its sources are the system's own
# with the release's name changed.
newer=trixie
apt_newer=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
newer_index() {
  [[ -f "$work/apt/ready" ]] && return 0
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n "$codename" && "$codename" != "$newer" ]] || return 1
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    sort -u | awk -v old="$codename" -v new="$newer" '$3 == "main" && ($2 == old || $2 == old "-security") {
      sub(old, new, $2); print "deb " $1 " " $2 " main" }' >"$work/apt/sources.list"
  [[ -s "$work/apt/sources.list" ]] &&
    apt-get "${apt_newer[@]}" update -qq >/dev/null 2>&1 && touch "$work/apt/ready"
}
newest() { # newest [APT OPTIONS...] PACKAGE: its newest version in that index
  apt-cache "${@:1:$#-1}" madison "${@: -1}" 2>/dev/null | awk -F'|' '{gsub(/ /, "", $2); print $2}' | sort -V | tail -n 1
}
# fetch_release DIR PACKAGE PATH STRIP: DIR/old/f and DIR/new/f are PATH of PACKAGE of
# this release and of the next, stripped with STRIP; false, with a message, when they
# cannot be had (the corpus is then left out).
fetch_release() {
  local dir="$1" package="$2" path="$3" strip="$4" old new side
  [[ -f "$dir/new/f" ]] && return 0
  local skip="$(basename "$dir") is left out:"
  newer_index || { echo "$skip the $newer index cannot be fetched" >&2 && return 1; }
  old=$(newest "$package")
  new=$(newest "${apt_newer[@]}" "$package")
  [[ -n "$old" && -n "$new" && "$old" != "$new" ]] ||
    { echo "$skip $package is not at two versions in this release and $newer" >&2 && return 1; }
  rm -rf "$dir" && mkdir -p "$dir/debs/a" "$dir/debs/b" "$dir/old" "$dir/new"
  if ! (cd "$dir/debs/a" && apt-get download -q "$package=$old" >/dev/null 2>&1) ||
    ! (cd "$dir/debs/b" && apt-get "${apt_newer[@]}" download -q "$package=$new" >/dev/null 2>&1); then
    rm -rf "$dir"
    echo "$skip $package cannot be downloaded" >&2
    return 1
  fi
  for side in a b; do dpkg-deb -x "$dir"/debs/$side/*.deb "$dir/debs/$side/x"; done
  $strip -o "$dir/old/f" "$dir"/debs/a/x/$path
  $strip -o "$dir/new/f" "$dir"/debs/b/x/$path
  rm -rf "$dir/debs"
  echo "$(basename "$dir"): $package=$old -> $package=$new ($newer)" >"$dir/versions"
}

fetch libreoffice-core "$corpus/program"
fetch postgresql-server-dev-15 "$corpus/source"
fetch_pair "$corpus/elf64" libssl3 'usr/lib/x86_64-linux-gnu/libcrypto.so.3'
fetch_pair "$corpus/elf32" libssl3:i386 'usr/lib/i386-linux-gnu/libcrypto.so.3'
fetch_pair "$corpus/pe64" systemd-boot-efi 'usr/lib/systemd/boot/efi/systemd-bootx64.efi'
fetch_pair "$corpus/pe32" systemd-boot-efi:i386 'usr/lib/systemd/boot/efi/systemd-bootia32.efi'
fetch_file "$corpus/dll64" gcc-mingw-w64-x86-64-posix-runtime gcc-mingw-w64-x86-64-win32-runtime \
  'usr/lib/gcc/x86_64-w64-mingw32/*/libstdc++-6.dll' x86_64-w64-mingw32-strip
fetch_file "$corpus/dll32" gcc-mingw-w64-i686-posix-runtime gcc-mingw-w64-i686-win32-runtime \
  'usr/lib/gcc/i686-w64-mingw32/*/libstdc++-6.dll' i686-w64-mingw32-strip
fetch_release "$corpus/gcrypt64" libgcrypt-mingw-w64-dev 'usr/x86_64-w64-mingw32/bin/libgcrypt-20.dll' \
  x86_64-w64-mingw32-strip || true
fetch_release "$corpus/gcrypt32" libgcrypt-mingw-w64-dev 'usr/i686-w64-mingw32/bin/libgcrypt-20.dll' \
  i686-w64-mingw32-strip || true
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

# try_run LOG COMMAND...: as run, but a refusal is kept (LOG.refused holds its message)
# rather than stopping the benchmark.
try_run() {
  local log="$1"
  rm -f "$log.refused"
  (run "$@") >/dev/null || {
    tail -n 1 "$log.err" >"$log.refused"
    echo "0 $(tail -n 1 "$log.mem")" >"$log"
  }
}

median() { # median LOG: of LOG.1, LOG.2, ...
  local runs=("$1".[0-9])
  sort -n "${runs[@]}" | sed -n "$(((${#runs[@]} + 1) / 2))p" >"$1"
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
for dir in program source elf64 elf32 pe64 pe32 dll64 dll32 gcrypt64 gcrypt32; do
  [[ ! -f "$corpus/$dir/versions" ]] || cat "$corpus/$dir/versions"
done
hdiff=""
if command -v hdiffz >/dev/null && command -v hpatchz >/dev/null; then
  hdiff=1
else
  echo "hdiffz/hpatchz (HDiffPatch) are not on PATH: left out"
fi
echo
echo "| corpus   | tool                 | patch bytes | build s | build MB | apply s | apply MB |"
echo "|----------|----------------------|-------------|---------|----------|---------|----------|"
ratios=""
for name in gamedata library elf64 elf32 pe64 pe32 dll64 dll32 gcrypt64 gcrypt32 program source; do
  [[ -d "$corpus/$name/new" ]] || continue # left out above
  old_dir="$corpus/$name/old"
  new_dir="$corpus/$name/new"
  o="$out/$name"
  mkdir -p "$o"
  case "$name" in
    gamedata) old="$old_dir/data.pak" new="$new_dir/data.pak" ;;
    library) old="$old_dir/libmergedlo.so" new="$new_dir/libmergedlo.so" ;;
    elf* | pe* | dll* | gcrypt*) old="$old_dir/f" new="$new_dir/f" ;;
    *)
      old="$o/old.tar" new="$o/new.tar"
      for side in old new; do
        tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf "$o/$side.tar" \
          -C "$corpus/$name/$side" .
      done
      ;;
  esac
  window=$(($(bytes "$old") > $(bytes "$new") ? $(bytes "$old") : $(bytes "$new")))
  window=$((window > 524288 ? window : 524288)) # xdelta3's smallest source window

  run "$o/ours.build" "$vxpatch" build --memory "$memory" "$old_dir" "$new_dir" "$o/ours.rtp"
  try_run "$o/low.build" "$vxpatch" build --memory "$low_memory" "$old_dir" "$new_dir" "$o/low.rtp"
  [[ -z "${FORMAT1:-}" ]] ||
    try_run "$o/v1.build" "$vxpatch" build --format 1 --memory "$memory" "$old_dir" "$new_dir" "$o/v1.rtp"
  run "$o/xdelta.build" xdelta3 -9 -B "$window" -e -f -s "$old" "$new" "$o/xdelta.vcdiff"
  run "$o/bsdiff.build" bsdiff "$old" "$new" "$o/bsdiff.patch"
  run "$o/zstd.build" zstd -q -f -19 --single-thread --long=31 --patch-from="$old" "$new" -o "$o/zstd.zst"
  [[ -z "$hdiff" ]] || run "$o/hdiff.build" hdiffz -m-6 -SD -c-zstd-21-24 -f "$old" "$new" "$o/hdiff.patch"

  # The applies take turns, three rounds, so that a drift of the machine's speed
  # touches every tool alike; each output is checked.
  rounds=3
  [[ "$name" != gamedata ]] || rounds=5
  for i in $(seq "$rounds"); do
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
    if [[ -n "$hdiff" ]]; then
      rm -f "$o/hdiff.out"
      run "$o/hdiff.apply.$i" hpatchz -f "$old" "$o/hdiff.patch" "$o/hdiff.out"
      cmp -s "$o/hdiff.out" "$new" || fail "hpatchz: wrong result on $name"
      rm -f "$o/hdiff.out"
      run "$o/hsync.apply.$i" sh -c 'hpatchz -f "$1" "$2" "$3" && sync' - "$old" "$o/hdiff.patch" "$o/hdiff.out"
    fi
    rm -f "$o"/*.out
  done
  for tool in ours xdelta bsdiff zstd ${hdiff:+hdiff hsync}; do median "$o/$tool.apply"; done
  rm -rf "$o/target"

  row "$name" "vxpatch" "$o/ours.rtp" "$o/ours.build" "$o/ours.apply"
  row "$name" "xdelta3 -9" "$o/xdelta.vcdiff" "$o/xdelta.build" "$o/xdelta.apply"
  row "$name" "bsdiff / bspatch" "$o/bsdiff.patch" "$o/bsdiff.build" "$o/bsdiff.apply"
  row "$name" "zstd -19 --long=31" "$o/zstd.zst" "$o/zstd.build" "$o/zstd.apply"
  peers=("$o/bsdiff.patch" "$o/zstd.zst")
  if [[ -n "$hdiff" ]]; then
    row "$name" "hdiffz -m -SD / hpatchz" "$o/hdiff.patch" "$o/hdiff.build" "$o/hdiff.apply"
    row "$name" "hpatchz + sync" "$o/hdiff.patch" "$o/hdiff.build" "$o/hsync.apply"
    peers+=("$o/hdiff.patch")
  fi
  if [[ "$name" == source ]]; then
    : >"$o/perfile.sizes"
    (cd "$new_dir" && find . -type f) | while read -r f; do
      if [[ ! -f "$old_dir/$f" ]]; then
        zstd -q -19 -c "$new_dir/$f" | wc -c >>"$o/perfile.sizes"
      elif ! cmp -s "$old_dir/$f" "$new_dir/$f"; then
        zstd -q -19 --single-thread --patch-from="$old_dir/$f" -c "$new_dir/$f" 2>/dev/null | wc -c >>"$o/perfile.sizes"
      fi
    done
    head -c "$(paste -sd+ "$o/perfile.sizes" | bc)" /dev/zero >"$o/perfile.zst"
    printf '| %-8s | %-20s | %11d |\n' "$name" "zstd -19 per file" "$(bytes "$o/perfile.zst")"
    peers+=("$o/perfile.zst")
  fi
  smallest=$(bytes "$o/xdelta.vcdiff")
  for peer in "${peers[@]}"; do
    ((smallest < $(bytes "$peer"))) || smallest=$(bytes "$peer")
  done
  read -r _ build_kb <"$o/ours.build"
  read -r _ apply_kb <"$o/ours.apply"
  ratios+="$name: patch $(ratio "$(bytes "$o/ours.rtp")" "$smallest") x the smallest peer,"
  ratios+=" $(ratio "$(bytes "$o/ours.rtp")" "$(bytes "$o/bsdiff.patch")") x bsdiff;"
  ratios+=" build $(ratio "$(seconds "$o/ours.build")" "$(seconds "$o/xdelta.build")") x xdelta3 -9,"
  ratios+=" $(ratio "$(seconds "$o/ours.build")" "$(seconds "$o/bsdiff.build")") x bsdiff,"
  ratios+=" $((build_kb / 1024)) MB;"
  ratios+=" apply $(ratio "$(seconds "$o/ours.apply")" "$(seconds "$o/zstd.apply")") x zstd -d,"
  [[ -z "$hdiff" ]] || ratios+=" apply $(ratio "$(seconds "$o/ours.apply")" "$(seconds "$o/hsync.apply")") x hpatchz + sync,"
  ratios+=" $((apply_kb / 1024)) MB"
  for build in ours low ${FORMAT1:+v1}; do
    read -r _ peak_kb <"$o/$build.build"
    case "$build" in
      ours) budget=$memory label="" ;;
      low) budget=$low_memory label=" (patch $(bytes "$o/low.rtp" 2>/dev/null || echo -) B)" ;;
      v1) budget=$memory label=" format 1 (patch $(bytes "$o/v1.rtp" 2>/dev/null || echo -) B)" ;;
    esac
    verdict=within
    ((peak_kb <= budget * 1024)) || verdict=OVER
    [[ ! -f "$o/$build.build.refused" ]] || verdict="refused ($(cat "$o/$build.build.refused"))"
    ratios+="; build$label peak $((peak_kb / 1024)) MiB of --memory $budget MiB: $verdict"
  done
  bs=$(ratio "$(bytes "$o/ours.rtp")" "$(bytes "$o/bsdiff.patch")")
  case "$name" in
    elf* | pe* | dll* | gcrypt* | library) ratios+="; goal 0.6 x bsdiff: $bs" ;;
    source) ratios+="; goal 1.0 x the smallest peer: $(ratio "$(bytes "$o/ours.rtp")" "$smallest")" ;;
    gamedata) [[ -z "$hdiff" ]] ||
      ratios+="; goal 1.0 x hpatchz + sync: $(ratio "$(seconds "$o/ours.apply")" "$(seconds "$o/hsync.apply")")" ;;
  esac
  ratios+=$'\n'
done
echo
printf '%s' "$ratios"
