#!/usr/bin/env bash
# The scripts' waits (scripts/waits.sh): a line is a whole line, not one that
# begins with the text, and a wait grows with the build's and the machine's
# factors.
set -euo pipefail
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/waits.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

printf 'Done downloading.\r\n' >"$log"
! wait_for_line "$log" "Done" 1 || fail '"Done downloading." was taken for "Done"'
wait_for_text "$log" "Done" 1 || fail 'a text within a line was not found'
printf 'Done\r\n' >>"$log"
wait_for_line "$log" "Done" 1 || fail '"Done" was not found'

[[ "$(VX_TEST_TIME_SCALE=2.5 VX_TEST_BUILD_TIME_SCALE=4 scaled_seconds 30)" == 300 ]] ||
  fail "30 s under 2.5 and 4"
[[ "$(VX_TEST_TIME_SCALE=1.5 VX_TEST_BUILD_TIME_SCALE=1 scaled_seconds 5)" == 8 ]] ||
  fail "5 s under 1.5, rounded up"
[[ "$(VX_TEST_TIME_SCALE=nonsense VX_TEST_BUILD_TIME_SCALE= scaled_seconds 30)" == 30 ]] ||
  fail "30 s without usable factors"
echo "the waits hold"
