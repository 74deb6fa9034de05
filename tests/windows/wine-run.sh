#!/usr/bin/env bash
# Runs a Windows program under Wine in the build folder's own prefix
# ($VX_WINEPREFIX), quietly and without Wine's add-on installers.
#   wine-run.sh --start    makes the prefix if needed and keeps its wineserver running
#   wine-run.sh --stop     ends that wineserver
#   wine-run.sh PROGRAM [ARG...]
set -euo pipefail
: "${VX_WINEPREFIX:?VX_WINEPREFIX names the prefix}"
export WINEPREFIX="$VX_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "${1:-}" in
  --start)
    mkdir -p "$WINEPREFIX"
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
      wineboot --init >/dev/null 2>&1
    fi
    # A persistent server: every later start skips the server's own start-up.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The prefix's services start with the first program and inherit its
    # output: started here, on /dev/null, they hold no test's output open.
    wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
    exit 0
    ;;
  --stop)
    wineserver -k 2>/dev/null || true
    exit 0
    ;;
esac
exec wine "$@"
