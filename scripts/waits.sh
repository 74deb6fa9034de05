# Waits of the scripts, sourced by them. A wait only guards against a run that
# would never end, so its time grows where everything runs slower: by the
# build's factor (VX_TEST_BUILD_TIME_SCALE, which the test suite sets for a
# sanitizer build) and by VX_TEST_TIME_SCALE, which CI or a slow or loaded
# machine raises; both are positive numbers, 1 when unset.

# scaled_seconds SECONDS: SECONDS times both factors, rounded up.
scaled_seconds() {
  awk -v s="$1" -v a="${VX_TEST_TIME_SCALE:-1}" -v b="${VX_TEST_BUILD_TIME_SCALE:-1}" \
    'BEGIN { if (a + 0 <= 0) a = 1; if (b + 0 <= 0) b = 1; t = s * a * b;
             printf "%d\n", (t == int(t)) ? t : int(t) + 1 }'
}

# wait_for_line FILE LINE SECONDS: waits up to the scaled SECONDS until a whole
# line of FILE is LINE (the line ends of a Windows text file aside). A line
# that only begins with LINE does not count: "Done downloading." is not "Done".
wait_for_line() {
  local deadline=$((SECONDS + $(scaled_seconds "$3")))
  while ((SECONDS < deadline)); do
    tr -d '\r' <"$1" 2>/dev/null | grep -qxF -- "$2" && return 0
    sleep 0.2
  done
  return 1
}

# wait_for_text FILE TEXT SECONDS: the same for TEXT anywhere in a line.
wait_for_text() {
  local deadline=$((SECONDS + $(scaled_seconds "$3")))
  while ((SECONDS < deadline)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
