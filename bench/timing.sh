# Sourced by the benchmark scripts: the timing helper they share.
# best COMMAND...: the best wall time (s) and the peak memory (KiB) of three
# runs, as "<seconds> <kib>". Needs $work, a scratch folder of the caller's.
best() {
  local best="" peak=0
  for _ in 1 2 3; do
    local start end t kib
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/time.txt" "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    kib=$(tail -n 1 "$work/time.txt")
    if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
    (( kib > peak )) && peak=$kib
  done
  echo "$best $peak"
}
