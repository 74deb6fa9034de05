#!/usr/bin/env bash
# HttpDownloadFile with its MD5 check against what a user would otherwise do:
# `curl -o` of the same file followed by `md5sum`, from the same local server,
# in one run. Prints both times, the throughput ratio and the updater's peak
# resident size.
#
#   bash bench/http_download.sh [size in MiB, default 1024] [rounds, default 3]
#
# Uses the benchmark program of build/release (VX_BUILD to choose another
# build folder); builds it when missing.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VX_BUILD:-$top/build/release}"
size_mib="${1:-1024}"
rounds="${2:-3}"
bench="$build/bench/http_download_bench"
if [[ ! -x "$bench" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target http_download_bench
fi
bench="$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/game" "$work/hives"

echo "generating ${size_mib} MiB of random data..."
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/www/big.bin"
md5="$(md5sum "$work/www/big.bin" | cut -d' ' -f1)"

# The server reads its standard input until it closes; a FIFO held open keeps it up.
mkfifo "$work/stdin"
"$bench" serve "$work/www" <"$work/stdin" >"$work/port" &
server_pid=$!
exec 3>"$work/stdin"
for _ in $(seq 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port="$(head -n1 "$work/port")"
url="http://127.0.0.1:$port/big.bin"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
less() { awk "BEGIN { exit !($1 < $2) }"; }
best_pair=""
best_updater=""
peak=""
for round in $(seq "$rounds"); do
  rm -f "$work/curl.bin" "$work/game/big.bin"
  start="$(now)"
  curl -s -o "$work/curl.bin" "$url"
  sum="$(md5sum "$work/curl.bin" | cut -d' ' -f1)"
  pair="$(calc "$(now) - $start")"
  [[ "$sum" == "$md5" ]] || { echo "curl fetched a different file" >&2; exit 1; }
  rm -f "$work/curl.bin"

  line="$(cd "$work/game" && VXUPDATE_MACHINE_HIVE="$work/hives/m.sqlite" \
    VXUPDATE_USER_HIVE="$work/hives/u.sqlite" "$bench" fetch "127.0.0.1:$port" big.bin big.bin "$md5")"
  updater="$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
  rss="$(sed -n 's/.*maxrss_kib=\([0-9]*\).*/\1/p' <<<"$line")"
  echo "round $round: curl -o + md5sum ${pair}s, updater ${updater}s (peak RSS ${rss} KiB)"
  if [[ -z "$best_pair" ]] || less "$pair" "$best_pair"; then best_pair="$pair"; fi
  if [[ -z "$best_updater" ]] || less "$updater" "$best_updater"; then best_updater="$updater"; fi
  if [[ -z "$peak" ]] || ((rss > peak)); then peak="$rss"; fi
done

mib_s() { awk "BEGIN { printf \"%.1f\", $size_mib / $1 }"; }
ratio="$(awk "BEGIN { printf \"%.3f\", $best_pair / $best_updater }")"
echo "best of $rounds: curl -o + md5sum $(mib_s "$best_pair") MiB/s, updater $(mib_s "$best_updater") MiB/s"
echo "throughput ratio updater / (curl + md5sum): $ratio (aim: at least 0.9)"
echo "updater peak resident size: $((peak / 1024)) MiB (aim: below 64 MiB)"
