#!/usr/bin/env bash
# Pictures of the updater's window, taken under Xvfb on a sample installation
# and a local patch server: at start, during a download and at "Done", in
# English and in Japanese, and the Japanese optional content offer. They are
# written to build/release/screenshots/ (BUILD_DIR/screenshots/).
#
#   bash scripts/screenshots.sh [--readme] [--built BUILD_DIR]
#                               [--windows [--windows-built WIN_BUILD_DIR]]
#
# --readme also refreshes the README's pictures (screenshot.png and
# screenshots/); --built takes the programs of an existing build (the test
# suite runs it so) instead of building them. --windows takes the same
# pictures of the Windows programs under Wine, in the Windows build's prefix
# for programs with windows, into WIN_BUILD_DIR/screenshots/ (the README's are
# screenshots/windows-*.png); the Linux build still publishes and serves.
# The exit status is 1 when a picture could not be taken, or when the "Done"
# picture does not show the session's end (the Update button disabled, the
# Cancel button become Close).
#
# Needs the release build (it builds what is missing), Xvfb, ImageMagick's
# import and compare, and the X test extension's library (libxtst6), which
# answers the offer as a player would.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
source scripts/waits.sh
readme=""
build=""
windows=0
winbuild=""
usage="usage: $0 [--readme] [--built BUILD_DIR] [--windows [--windows-built WIN_BUILD_DIR]]"
while (($#)); do
  case "$1" in
    --readme) readme=--readme ;;
    --built) build="$(cd "$2" && pwd)"; shift ;;
    --windows) windows=1 ;;
    --windows-built) windows=1; winbuild="$(cd "$2" && pwd)"; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z "$build" || ( $windows -eq 1 && -z "$winbuild" ) ]]; then
  scripts/ensure-packages.sh
fi
if [[ -z "$build" ]]; then
  build="$top/build/release"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_C_COMPILER=gcc >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vxupdate vxmkexe vxpublish vxengine vxartwork
fi
if ((windows)) && [[ -z "$winbuild" ]]; then
  winbuild="$top/build/windows"
  scripts/windows-deps.sh "$top/build/windows-deps"
  cmake -S . -B "$winbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WINDOWS_DEPS="$top/build/windows-deps" \
    -DVX_LINUX_BUILD="$build" >/dev/null
  cmake --build "$winbuild" -j "$(nproc)" --target vxupdate vxm2stub vxengine vxartwork
fi
program() {  # a built program, by its path in a build folder
  [[ -f "$1/$2" ]] || { echo "screenshots: $1/$2 is not built" >&2; exit 1; }
  echo "$1/$2"
}
if ((windows)); then
  out="$winbuild/screenshots"
  updater="$(program "$winbuild" game/vxupdate.exe)"
  stub="$(program "$winbuild" game/utils/vxm2stub.exe)"
  engine="$(program "$winbuild" engine/Patchw32.dll)"
  unzip_exe="$(program "$winbuild" game/unzip.exe)"
  german_skin="$(program "$winbuild" art/updaterbkgndgerman2.bmp)"
  # The prefix the window's tests use too (ctest keeps them apart), with the
  # window's own size as its desktop.
  export WINEPREFIX="$winbuild/wineprefix-display" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
else
  out="$build/screenshots"
  updater="$(program "$build" vxupdate)"
  stub="$updater"
  engine="$(program "$build" engine/Patchw32.dll)"
  german_skin="$(program "$build" art/updaterbkgndgerman2.bmp)"
fi
work="$(mktemp -d /tmp/vxshots-XXXXXX)"
server_pid=""
xvfb_pid=""
cleanup() {
  ((windows)) && wineserver -k 2>/dev/null || true
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out"
mkexe="$build/tools/pe/vxmkexe"

# --- two releases of the game, published and served slowly over HTTP ----------
tree() {  # tree FOLDER BUILD SIZE_KB
  mkdir -p "$1/data"
  "$mkexe" --fixed "1.$2.0" "$1/vxm2.exe"
  "$mkexe" --fixed "1.$2.0" --file-version-string "1.${2%%.*}" --private-build "${2#*.}" \
    "$1/vxm2main.exe"
  "$mkexe" --dll --fixed "1.1.${2#*.}.0" "$1/VXM2Toolset.dll"
  printf 'TLK V3.0\0\0\0\0' >"$1/dialog.tlk"
  head -c "$(($3 * 1024))" /dev/urandom >"$1/data/music.bin"
}
pub="$work/publish"
mkdir -p "$pub/bin"
tree "$pub/trees/old" 10.1115 64
tree "$pub/trees/new" 12.1295 3072
# The programs the installations have: no self-update happens.
cp "$updater" "$pub/bin/vxupdate"
cp "$stub" "$pub/bin/vxm2stub"
cp "$engine" "$pub/bin/Patchw32.dll"
port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
game_lines=""
for language in english japanese; do
  game_lines+="
[[game]]
edition = \"pc\"
language = \"$language\"
[[game.version]]
tree = \"trees/old\"
[[game.version]]
tree = \"trees/new\"
"
done
# A package offered to the Japanese game, so that its offer can be seen.
mkdir -p "$pub/packages/tharn/modules"
head -c 200000 /dev/urandom >"$pub/packages/tharn/modules/tharn.mod"
cat >"$pub/release.toml" <<EOF
sites = ["http://127.0.0.1:$port/"]
[updater]
program = "bin/vxupdate"
stub = "bin/vxm2stub"
engine = "bin/Patchw32.dll"
$game_lines
[[optional_content]]
edition = "pc"
language = "japanese"
[[optional_content.package]]
name = "The Ruins of Tharn"
key_file = "tharn.mod"
source = "packages/tharn"
url = "http://127.0.0.1:$port/tharn"
EOF
"$build/tools/publish/vxpublish" release "$pub/release.toml" "$work/root" >/dev/null
# A server that sends at about 400 KB/s, so that a download lasts long enough to be seen.
/usr/bin/python3 - "$work/root" "$port" >"$work/server.log" 2>&1 <<'EOF' &
import http.server, os, sys, time
root, port = sys.argv[1], int(sys.argv[2])
class Slow(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def copyfile(self, source, target):
        while True:
            chunk = source.read(16384)
            if not chunk:
                return
            target.write(chunk)
            time.sleep(0.04)
http.server.ThreadingHTTPServer(("127.0.0.1", port), Slow).serve_forever()
EOF
server_pid=$!

# --- one sample installation per language, and the pictures ------------------
install() {  # install FOLDER LANGUAGE_NUMBER
  local game="$1/game"
  tree "$game" 10.1115 64
  cp "$pub/trees/old/data/music.bin" "$game/data/music.bin"
  python3 -c "import struct,sys; sys.stdout.buffer.write(b'TLK V3.0'+struct.pack('<I',$2))" \
    >"$game/dialog.tlk"
  mkdir -p "$game/logs" "$game/utils/vxupdateskins" "$1/registry"
  cp "$updater" "$game/vxupdate.exe"
  cp "$engine" "$game/Patchw32.dll"
  ((windows)) && cp "$unzip_exe" "$game/unzip.exe"
  cp "$german_skin" "$game/utils/vxupdateskins/"
  printf '[Text]\nlink0=Vexmoor 2 support\n[URL]\nlink0=http://127.0.0.1:%s/\n[Left]\nlink0=400\n[Top]\nlink0=9\n[Color]\nlink0=230,200,140\n' \
    "$port" >"$game/utils/updaterconfig.txt"
}

capture() {  # capture NAME
  import -window root -crop 618x447+0+0 "$out/$1.png"
  echo "  $out/$1.png"
}

press() {  # press KEY: a key press and release on the display, through the X test extension
  /usr/bin/python3 - "$1" <<'PY'
import ctypes, sys
x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[1].encode()))
for down in (1, 0):
    xtst.XTestFakeKeyEvent(display, code, down, 0)
x11.XFlush(display)
x11.XCloseDisplay(display)
PY
}

run_updater() {  # run_updater ARG...: the updater in the game folder, in the background
  if ((windows)); then
    # On a desktop of the window's own size, which the capture takes whole.
    wine explorer /desktop=vxshots,618x447 vxupdate.exe "$@" </dev/null &
  else
    ./vxupdate.exe "$@" </dev/null &
  fi
  pid=$!
}

stop_updater() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Under Wine the updater is a process of the prefix's: all of them end.
  if ((windows)); then wineserver -k 2>/dev/null || true; fi
}

shoot() {  # shoot NAME LANGUAGE_NUMBER DOWNLOADING DONE [OFFERED]
  local home="$work/$1" pid log="$work/$1/game/logs/vxupdateLog.txt"
  install "$home" "$2"
  export VXUPDATE_MACHINE_HIVE="$home/registry/machine.sqlite"
  export VXUPDATE_USER_HIVE="$home/registry/user.sqlite"
  export VXUPDATE_LOCK_DIR="$home/locks"
  export VXUPDATE_PATCH_HOST="127.0.0.1:$port" VXUPDATE_VERSION_PORT=9 VXUPDATE_FRONTEND=window
  if ((windows)); then
    # Each game starts as one never updated: the prefix's registry holds no
    # game key and no updater settings of an earlier run.
    mkdir -p "$WINEPREFIX"
    [[ -f "$WINEPREFIX/system.reg" ]] || wineboot --init >/dev/null 2>&1
    wine reg delete 'HKLM\SOFTWARE\Corvane' /f /reg:32 >/dev/null 2>&1 || true
  fi
  cd "$home/game"
  # At start: the window as a player first sees it.
  run_updater >"$home/first.log" 2>&1
  sleep "$(scaled_seconds 3)"
  capture "$1-start"
  stop_updater
  # A session that starts by itself (-auto) with CTRL held (debug mode: the
  # log file lets this script follow it).
  VXUPDATE_CTRL=1 run_updater -auto >"$home/auto.log" 2>&1
  if wait_for_text "$log" "$3" 30; then
    sleep 1
    capture "$1-download"
    # The offer shows once the package's address is logged; the player
    # declines it (Escape) after the picture.
    if [[ -n "${5:-}" ]]; then
      if wait_for_line "$log" "$5" 120; then
        sleep 1
        capture "$1-offer"
        press Escape || echo "  $1: the offer could not be answered"
      else
        echo "  $1: no offer seen"
      fi
    fi
    # "Done" itself, the end of the session: not "Done downloading.".
    if wait_for_line "$log" "$4" 120; then
      sleep 1
      capture "$1-done"
    else
      echo "  $1: the session did not reach its end"
    fi
  else
    echo "  $1: no download seen within $(scaled_seconds 30) s"
  fi
  stop_updater
  cd "$top"
}

# A screen of the window's own size, on the first free display.
Xvfb -displayfd 3 -screen 0 618x447x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq $((10 * $(scaled_seconds 5)))); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
echo "Pictures:"
shoot english 0 "Downloading " "Done"
shoot japanese 131 "ダウンロード中" "完了" "http://127.0.0.1:$port/tharn"
kill "$xvfb_pid" 2>/dev/null || true

pictures=(english-start english-download english-done japanese-start japanese-download
  japanese-offer japanese-done)
missing=0
for name in "${pictures[@]}"; do
  [[ -s "$out/$name.png" ]] || { echo "missing: $name.png"; missing=1; }
done

# The "Done" picture shows the session's end: the Update button disabled
# (unlike at start, where it may be pressed) and the Cancel button become
# Close again (as at start, unlike during the download).
differs() {  # differs A B GEOMETRY: the two pictures differ in that rectangle
  convert "$1" -crop "$3" +repage "$work/a.png"
  convert "$2" -crop "$3" +repage "$work/b.png"
  [[ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)" != 0 ]]
}
update_button=125x31+345+405 cancel_button=125x31+477+405
for language in english japanese; do
  start="$out/$language-start.png" download="$out/$language-download.png"
  done_shot="$out/$language-done.png"
  [[ -s "$start" && -s "$download" && -s "$done_shot" ]] || continue
  if ! differs "$start" "$done_shot" "$update_button" ||
     differs "$start" "$done_shot" "$cancel_button" ||
     ! differs "$download" "$done_shot" "$cancel_button"; then
    echo "not the end of the session: $language-done.png"
    missing=1
  fi
done

# The README's pictures, small: the first one on its own, the others in
# screenshots/ (the Windows ones there too, named windows-*).
if [[ "$readme" == "--readme" && "$missing" == 0 ]]; then
  small() { convert "$1" -strip -colors 128 -define png:compression-level=9 "$2"; }
  mkdir -p screenshots
  if ((windows)); then
    for name in english-start english-done japanese-offer; do
      small "$out/$name.png" "screenshots/windows-$name.png"
      echo "  screenshots/windows-$name.png"
    done
  else
    small "$out/english-start.png" screenshot.png
    echo "  screenshot.png"
    for name in english-download english-done japanese-offer japanese-done; do
      small "$out/$name.png" "screenshots/$name.png"
      echo "  screenshots/$name.png"
    done
  fi
fi
exit "$missing"
