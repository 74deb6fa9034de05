#!/usr/bin/env bash
# The updater's main job on a sample installation: builds the updater, creates
# a small game folder under demo/, installs the updater into it and runs it
# there: in its window when there is a display, else as a console program
# (VXUPDATE_FRONTEND=console or window chooses).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/ensure-packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build build/release -j "$(nproc)" --target vxupdate vxmkexe

demo="$top/demo"
game="$demo/game"
rm -rf "$demo"
mkdir -p "$game/data" "$game/logs" "$game/utils"
# The game's files: Windows executables whose version blocks say release 1.10,
# build 1115 (a real installation has the game's own executables here).
mkexe=build/release/tools/pe/vxmkexe
"$mkexe" --fixed 1.10.1115.0 "$game/vxm2.exe"
"$mkexe" --fixed 1.10.1115.0 --file-version-string 1.10 --private-build 1115 "$game/vxm2main.exe"
"$mkexe" --dll --fixed 1.1.1115.0 "$game/VXM2Toolset.dll"
# dialog.tlk: the language number (0, English) in bytes 8 to 11.
printf 'TLK V3.0\0\0\0\0' > "$game/dialog.tlk"
cp build/release/vxupdate "$game/vxupdate.exe"

export VXUPDATE_MACHINE_HIVE="$demo/registry/machine.sqlite"
export VXUPDATE_USER_HIVE="$demo/registry/user.sqlite"
export VXUPDATE_LOCK_DIR="$demo/locks"
mkdir -p "$demo/registry"
cd "$game"
exec ./vxupdate.exe "$@"
