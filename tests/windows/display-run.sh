#!/usr/bin/env bash
# Runs a Windows program under Wine on an X display of its own (Xvfb), in the
# build folder's prefix for programs with windows ($VX_WINEPREFIX, made when
# missing), and ends the display and the prefix's wineserver after it. The
# exit status is the program's.
#   display-run.sh PROGRAM [ARG...]
set -euo pipefail
: "${VX_WINEPREFIX:?VX_WINEPREFIX names the prefix}"
export WINEPREFIX="$VX_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d /tmp/vxdisplay-XXXXXX)"
xvfb_pid=""
finish() {
  wineserver -k 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "display-run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
mkdir -p "$WINEPREFIX"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot --init >/dev/null 2>&1
  # A virtual desktop: top-level windows are drawn inside it, and Wine waits
  # for no window manager when they come and go.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
fi
status=0
wine "$@" </dev/null || status=$?
exit "$status"
