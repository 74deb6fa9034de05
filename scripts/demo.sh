#!/usr/bin/env bash
# The updater's main job, end to end, on a sample installation.
#
#   bash scripts/demo.sh [--windows] [--built BUILD_DIR] [--windows-built WIN_BUILD_DIR]
#                        [--folder DIR] [--data-mib N]
#
# Installs what is missing and builds (unless --built names a build to use),
# then, under demo/ (or --folder):
#   - makes four versions of a sample Vexmoor 2 installation (real PE files
#     with version blocks, a talk table, data files, the files the fix-up
#     rules look at) and installs the oldest with the updater, its stub and
#     the patch engine;
#   - makes a signed release of the three later versions with a newer updater,
#     stub and configuration file, two optional content packages, a shortcut
#     manifest, INI changes and patch notes;
#   - serves it on loopback over HTTP with the UDP version server, and over
#     FTP as a second mirror;
#   - runs the updater in auto mode: it updates itself and restarts through
#     its stub, patches the game three times, installs the optional content,
#     and starts the game's launcher (a stand-in) when it closes;
#   - checks the installation against the last version, file by file, and
#     says where everything is. The servers are stopped however it ends.
# Where there is a display the updater shows its window, where the player
# answers the offers and closes it at the end; without one (or with
# VXUPDATE_FRONTEND=console) it runs as a console program, answering for the
# player.
#
# With --windows the installation is a Windows one, in a Wine prefix of its
# own under the demo folder: the game in its "Program Files (x86)", the game's
# key in its registry (the 32-bit view), and the Windows build's programs
# (vxupdate.exe, utils\vxm2stub.exe, Patchw32.dll, unzip.exe), run under
# Wine; the release is made and served by the Linux build as before. The
# checks add the registry's "Version" and the shortcut, a .lnk file in the
# prefix's Start menu. --windows-built names the Windows build to use (else it
# is built in build/windows).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build=""
winbuild=""
windows=0
demo="$top/demo"
data_mib=40
usage="usage: bash scripts/demo.sh [--windows] [--built BUILD_DIR] [--windows-built WIN_BUILD_DIR] [--folder DIR] [--data-mib N]"
while (($#)); do
  case "$1" in
    --windows) windows=1; shift ;;
    --built) build="$(cd "$2" && pwd)"; shift 2 ;;
    --windows-built) winbuild="$(cd "$2" && pwd)"; shift 2 ;;
    --folder) demo="$2"; shift 2 ;;
    --data-mib) data_mib="$2"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
demo="$(mkdir -p "$demo" && cd "$demo" && pwd)"
python=/usr/bin/python3   # Debian's, with pyftpdlib
source "$top/scripts/waits.sh"

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
[[ -t 1 ]] || say() { printf '\n== %s\n' "$*"; }

if [[ -z "$build" || ( $windows -eq 1 && -z "$winbuild" ) ]]; then
  say "Packages and build"
  bash "$top/scripts/ensure-packages.sh"
fi
if [[ -z "$build" ]]; then
  build="$top/build/release"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vxupdate vxupdate_next vxm2stub vxm2stub_next \
    vxengine vxmkexe vxpublish
fi
if ((windows)) && [[ -z "$winbuild" ]]; then
  winbuild="$top/build/windows"
  bash "$top/scripts/windows-deps.sh" "$top/build/windows-deps"
  cmake -S "$top" -B "$winbuild" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WINDOWS_DEPS="$top/build/windows-deps" \
    -DVX_LINUX_BUILD="$build" >/dev/null
  cmake --build "$winbuild" -j "$(nproc)" --target vxupdate vxupdate_next vxm2stub \
    vxm2stub_next vxengine vxstandin
fi
program() {  # a built program, by its path in a build folder
  [[ -f "$1/$2" ]] || { echo "demo: $1/$2 is not built" >&2; exit 1; }
  echo "$1/$2"
}
vxmkexe="$(program "$build" tools/pe/vxmkexe)"
vxpublish="$(program "$build" tools/publish/vxpublish)"
if ((windows)); then
  vxupdate="$(program "$winbuild" game/vxupdate.exe)"
  vxupdate_next="$(program "$winbuild" tests/windows/vxupdate_next.exe)"
  vxm2stub="$(program "$winbuild" game/utils/vxm2stub.exe)"
  vxm2stub_next="$(program "$winbuild" tests/windows/vxm2stub_next.exe)"
  unzip_exe="$(program "$winbuild" game/unzip.exe)"
  standin="$(program "$winbuild" tests/windows/vxstandin.exe)"
  engine="$(program "$winbuild" engine/Patchw32.dll)"
else
  vxupdate="$(program "$build" vxupdate)"
  vxupdate_next="$(program "$build" tests/updater/vxupdate_next)"
  vxm2stub="$(program "$build" stub/vxm2stub)"
  vxm2stub_next="$(program "$build" tests/updater/vxm2stub_next)"
  engine="$(program "$build" engine/Patchw32.dll)"
fi

pids=()
stop_servers() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap stop_servers EXIT
trap 'stop_servers; exit 130' INT
trap 'stop_servers; exit 143' TERM

# Whatever ran here before goes: a wineserver of an earlier demo first.
if [[ -d "$demo/wineprefix" ]]; then WINEPREFIX="$demo/wineprefix" wineserver -k 2>/dev/null || true; fi
rm -rf "${demo:?}"/*
mkdir -p "$demo"/{publish,registry,locks,home/Documents,home/Desktop,bin,logs}
publish="$demo/publish" root="$demo/server"
documents="$demo/home/Documents"
if ((windows)); then
  say "A Wine prefix: the player's Windows"
  export WINEPREFIX="$demo/wineprefix" WINEDEBUG=-all HOME="$demo/home"
  # No add-on installers, and no Linux menu entries made from the shortcuts.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  timeout "$(scaled_seconds 300)" wineboot --init >/dev/null 2>&1
  win_folder='C:\Program Files (x86)\Corvane\Vexmoor 2'
  game="$WINEPREFIX/drive_c/Program Files (x86)/Corvane/Vexmoor 2"
  user_folder="$(ls -d "$WINEPREFIX"/drive_c/users/*/Documents | grep -v /Public/ | head -n 1)"
  documents="$(cd "$user_folder" && pwd -P)"
  mkdir -p "$game"
  echo "prefix: $WINEPREFIX (game folder $win_folder)"
else
  game="$demo/game"
  mkdir -p "$game"
fi

say "A sample installation at 1.10.1115, and three later versions"
launcher=()
((windows)) && launcher=(--launcher "$standin")
"$python" "$top/scripts/demo/make_trees.py" "$vxmkexe" "$publish" --data-mib "$data_mib" \
  "${launcher[@]}"
mkdir -p "$publish/bin"
cp "$vxupdate_next" "$publish/bin/vxupdate"
cp "$vxm2stub_next" "$publish/bin/vxm2stub"
cp "$engine" "$publish/bin/Patchw32.dll"
cp -R "$publish/trees/1.10.1115/." "$game/"
mkdir -p "$game/utils" "$game/logs"
cp "$vxupdate" "$game/vxupdate.exe"
cp "$vxm2stub" "$game/utils/vxm2stub.exe"
cp "$engine" "$game/Patchw32.dll"
# The Windows updater runs Info-ZIP's unzip.exe from its own folder.
((windows)) && cp "$unzip_exe" "$game/unzip.exe"
cp "$publish/config/old/updaterconfig.txt" "$game/utils/updaterconfig.txt"
# The game's settings in the player's documents, as its first run leaves them.
mkdir -p "$documents/Vexmoor 2"
printf '[Display Options]\nResolution=800,600\n[Graphics Options]\nWaterReflections=1\n' \
  > "$documents/Vexmoor 2/vxm.ini"
if ((windows)); then
  # What the game's installer leaves in the registry (the 32-bit view, where a
  # 32-bit installer writes), and a stand-in for the program that opens a
  # text document.
  win_standin="$(winepath -w "$demo/bin/vxstandin.exe")"
  cp "$standin" "$demo/bin/vxstandin.exe"
  reg_text() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
  cat > "$demo/logs/installer.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VXM 2\\Vexmoor]
"Location"="$(reg_text "$win_folder")"
"Language"=dword:00000000
"Version"="1.10"

[HKEY_CURRENT_USER\\Software\\Classes\\.txt]
@="txtfile"

[HKEY_CURRENT_USER\\Software\\Classes\\txtfile\\shell\\open\\command]
@="\\"$(reg_text "$win_standin")\\" \\"%1\\""
REG
  wine reg import "$(winepath -w "$demo/logs/installer.reg")" /reg:32 >/dev/null 2>&1
  wine reg import "$(winepath -w "$demo/logs/installer.reg")" /reg:64 >/dev/null 2>&1
fi
echo "installed: $game (game 1.10.1115, updater $(basename "$vxupdate"), its stub and Patchw32.dll)"

free_port() {  # a free loopback port: tcp or udp
  "$python" -c 'import socket, sys
kind = socket.SOCK_STREAM if sys.argv[1] == "tcp" else socket.SOCK_DGRAM
s = socket.socket(socket.AF_INET, kind); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' "$1"
}
http_port="$(free_port tcp)" udp_port="$(free_port udp)" ftp_port="$(free_port tcp)"

say "A signed release of 1.12.1295, 1.21.1549 and 1.23.1765"
"$vxpublish" keygen "$publish/signing.key" | tee "$demo/logs/keygen.txt"
publisher_key="$(tr -d ' \n' < "$publish/signing.key.pub")"
cat > "$publish/release.toml" <<TOML
# The demo's release; the sites are the two loopback mirrors of this run.
sites = ["http://127.0.0.1:$http_port/", "ftp://127.0.0.1:$ftp_port/"]
signing_key = "signing.key"

[updater]
program = "bin/vxupdate"
stub = "bin/vxm2stub"
engine = "bin/Patchw32.dll"

[[updater.config]]
language = "english"
file = "config/new/updaterconfig.txt"

[[game]]
edition = "pcx2"
language = "english"

[[game.version]]
tree = "trees/1.10.1115"

[[game.version]]
tree = "trees/1.12.1295"
shortcuts = "extra/shortcut.txt"

[[game.version]]
tree = "trees/1.21.1549"
ini_updates = "extra/iniupdate.txt"

[[game.version]]
tree = "trees/1.23.1765"
files = ["extra/readme_1.23.txt"]
notes = "extra/patch.txt"

[[optional_content]]
edition = "pcx2"
language = "english"

[[optional_content.package]]
name = "The Ruins of Tharn"
key_file = "tharn.mod"
source = "packages/tharn"
url = "http://127.0.0.1:$http_port/tharn.html"

[[optional_content.package]]
name = "The Vexmoor 2 strategy guide"
key_file = "guide.txt"
source = "packages/guide"
url = "http://127.0.0.1:$http_port/guide.html"

[patch]
level = 9
TOML
"$vxpublish" release "$publish/release.toml" "$root" > "$demo/logs/release.txt"
grep -E '^(patch|optional|updater|release)' "$demo/logs/release.txt" || true

say "Serving it on loopback"
"$vxpublish" serve "$root" --http-port "$http_port" --udp-port "$udp_port" > "$demo/logs/serve.txt" 2>&1 &
pids+=($!)
"$python" -m pyftpdlib --interface 127.0.0.1 --port "$ftp_port" --directory "$root" \
  > "$demo/logs/ftp.txt" 2>&1 &
pids+=($!)
wait_for_port() {
  for _ in $(seq $((10 * $(scaled_seconds 10)))); do
    "$python" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1" \
      2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: nothing answers on port $1" >&2
  exit 1
}
wait_for_port "$http_port"
wait_for_port "$ftp_port"
echo "HTTP and the UDP version server: 127.0.0.1:$http_port and udp $udp_port; FTP mirror: 127.0.0.1:$ftp_port"

# The player's shell "open": a stand-in that notes what it would show.
cat > "$demo/bin/xdg-open" <<'SH'
#!/bin/sh
echo "xdg-open $*" >> "$VXDEMO_OPENED"
SH
chmod +x "$demo/bin/xdg-open"

say "The updater, in auto mode (vxupdate.exe -auto)"
status=0
if ((windows)); then
  # The updater that hands over to its stub ends at once (a Windows program
  # cannot replace its running file); the stub and the new updater run on, so
  # the run has ended when every program of the prefix has.
  (
    cd "$game"
    env VXDEMO_LOG="$(winepath -w "$demo/logs/standins.txt")" \
      VXUPDATE_PATCH_HOST="127.0.0.1:$http_port" VXUPDATE_VERSION_PORT="$udp_port" \
      VXUPDATE_PUBLISHER_KEY="$publisher_key" \
      wine vxupdate.exe -auto --ctrl --offer=get < /dev/null
  ) || status=$?
  timeout "$(scaled_seconds 600)" wineserver -w || { echo "demo: the updater did not end"; status=1; }
else
  (
    cd "$game"
    env PATH="$demo/bin:$PATH" HOME="$demo/home" XDG_DATA_HOME="$demo/home/.local/share" \
      XDG_CONFIG_HOME="$demo/home/.config" XDG_DOCUMENTS_DIR="$demo/home/Documents" \
      XDG_DESKTOP_DIR="$demo/home/Desktop" VXDEMO_OPENED="$demo/logs/opened.txt" \
      VXUPDATE_MACHINE_HIVE="$demo/registry/machine.sqlite" \
      VXUPDATE_USER_HIVE="$demo/registry/user.sqlite" VXUPDATE_LOCK_DIR="$demo/locks" \
      VXUPDATE_FRONTEND="${VXUPDATE_FRONTEND:-}" VXUPDATE_PATCH_HOST="127.0.0.1:$http_port" \
      VXUPDATE_VERSION_PORT="$udp_port" VXUPDATE_PUBLISHER_KEY="$publisher_key" \
      ./vxupdate.exe -auto --ctrl --offer=get < /dev/null
  ) || status=$?
fi
stop_servers
((windows)) || for _ in $(seq $((10 * $(scaled_seconds 5)))); do [[ -s "$game/logs/launcher.txt" ]] && break; sleep 0.1; done

say "The result"
failed=0
[[ $status -eq 0 ]] || { echo "the updater ended with exit status $status"; failed=1; }
if "$python" "$top/scripts/demo/compare_tree.py" "$publish/trees/1.23.1765" "$game"; then
  echo "every file of 1.23.1765 is in the game folder, byte for byte"
else
  failed=1
fi
for file in tharn/modules/tharn.mod tharn/hak/tharn.hak guide/docs/guide.txt; do
  if cmp -s "$publish/packages/$file" "$game/${file#*/}"; then
    echo "optional content installed: ${file#*/}"
  else
    echo "optional content missing: ${file#*/}"
    failed=1
  fi
done
if ((windows)); then
  if grep -q "^vxm2Launcher.exe .*game version 1.23.1765" "$demo/logs/standins.txt" 2>/dev/null; then
    echo "the game's launcher: $(grep "^vxm2Launcher.exe" "$demo/logs/standins.txt")"
  else
    echo "the game's launcher was not started"
    failed=1
  fi
  grep "guide.txt" "$demo/logs/standins.txt" 2>/dev/null |
    sed 's/^/opened for the player: /' || true
  # The session ended in the restarted updater, whose exit status no Linux
  # program sees: its log says how it ended.
  if tr -d '\r' < "$game/logs/vxupdateLog.txt" 2>/dev/null | grep -qx "Done"; then
    echo "the updater's log ends the session with \"Done\""
  else
    echo "the updater's log has no \"Done\""
    failed=1
  fi
  version="$(wine reg query 'HKLM\SOFTWARE\Corvane\VXM 2\Vexmoor' /v Version /reg:32 2>/dev/null |
    tr -d '\r' | awk '$1 == "Version" { print $3 }' || true)"
  # The release line; the build is the game executable's.
  if [[ "$version" == "1.23" ]]; then
    echo "the registry's \"Version\" of the game: $version"
  else
    echo "the registry's \"Version\" of the game is \"$version\", not 1.23"
    failed=1
  fi
  shortcut="$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Vexmoor\ 2/Vexmoor\ 2.lnk 2>/dev/null | head -n 1 || true)"
  if [[ -n "$shortcut" ]] &&
     "$python" "$top/scripts/demo/lnk_target.py" "$shortcut" "$win_folder\\vxm2Launcher.exe"; then
    echo "the shortcut: ${shortcut#"$WINEPREFIX/"} -> $win_folder\\vxm2Launcher.exe"
  else
    echo "the shortcut Vexmoor 2.lnk is not in the Start menu's Programs, or leads elsewhere"
    failed=1
  fi
  wineserver -k 2>/dev/null || true
elif [[ -s "$game/logs/launcher.txt" ]]; then
  echo "the game's launcher: $(cat "$game/logs/launcher.txt")"
else
  echo "the game's launcher was not started"
  failed=1
fi
[[ -s "$demo/logs/opened.txt" ]] && echo "opened for the player: $(cat "$demo/logs/opened.txt")"
echo "the game's settings after the INI changes and the water question:"
sed 's/^/  /' "$documents/Vexmoor 2/vxm.ini"

cat <<WHERE

Where everything is:
  the game folder          $game
  the updater's log        $game/logs/vxupdateLog.txt (the stub's log beside it)
  the registry             $(if ((windows)); then echo "the Wine prefix's, $WINEPREFIX/system.reg"; else echo "hives $demo/registry/machine.sqlite, $demo/registry/user.sqlite"; fi)
  the server root          $root (the release's log: $demo/logs/release.txt)
  the servers' logs        $demo/logs/serve.txt, $demo/logs/ftp.txt
  the player's home        $demo/home (the shortcut, the INI changes)
WHERE
if ((failed)); then
  echo "demo: FAILED" >&2
  exit 1
fi
echo "demo: the installation is at 1.23.1765"
