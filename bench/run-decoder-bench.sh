#!/usr/bin/env bash
# Stream decoding: our SseDecoder against the npm package eventsource-parser on the same
# 24 MB server-sent-event stream, read in 1 KiB and 16 KiB pieces. Prints MB/s of each,
# the ratio, and whether both gave the same events (a hash of the event data).
#
# Each side decodes 7 times per round, the two sides take turns for ROUNDS rounds (3),
# so that a passing load on the machine falls on both; the figures are the median of all
# runs and the best run of each side.
#
#     bench/run-decoder-bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
rounds="${ROUNDS:-3}"
bench="$build/bench/decoder_bench"
if [ ! -x "$bench" ]; then
  cmake --build "$build" --target decoder_bench -j "${JOBS:-4}" >/dev/null
fi
(cd "$here/decoder" && npm ci --silent --no-audit --no-fund >/dev/null)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work/stream.sse" 24
echo "stream: $(stat -c %s "$work/stream.sse") bytes; node $(node --version);" \
  "eventsource-parser $(node -p "require('$here/decoder/node_modules/eventsource-parser/package.json').version");" \
  "$rounds rounds of 7 runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"

for _ in $(seq "$rounds"); do
  "$bench" "$work/stream.sse" 1024 16384 >>"$work/results.txt"
  node "$here/decoder/decode.mjs" "$work/stream.sse" 1024 16384 >>"$work/results.txt"
done

# The median of the rounds' medians, the best of the bests, and the events of every run.
summary() {  # impl piece -> "median best events hash"
  local lines medians best runs
  lines="$(grep "^RESULT $1 $2 " "$work/results.txt")"
  medians="$(awk '{ print $4 }' <<<"$lines" | sort -n)"
  best="$(awk '{ print $5 }' <<<"$lines" | sort -n | tail -1)"
  runs="$(awk '{ print $6, $7 }' <<<"$lines" | sort -u)"
  if [ "$(wc -l <<<"$runs")" != 1 ]; then runs="differ differ"; fi
  echo "$(sed -n "$(( ($(wc -l <<<"$medians") + 1) / 2 ))p" <<<"$medians") $best $runs"
}

printf '%-7s %18s %28s %16s  %s\n' piece "ours MB/s med/best" "eventsource-parser med/best" "ratio med/best" "same events"
status=0
for piece in 1024 16384; do
  read -r ours_med ours_best events hash < <(summary cpp "$piece")
  read -r their_med their_best their_events their_hash < <(summary node "$piece")
  same=no
  if [ "$events" = "$their_events" ] && [ "$hash" = "$their_hash" ] && [ "$hash" != differ ]; then
    same="yes ($events events, hash $hash)"
  else
    status=1
  fi
  ratio=$(awk -v a="$ours_med" -v b="$their_med" -v c="$ours_best" -v d="$their_best" \
    'BEGIN { printf "%.2fx / %.2fx", a / b, c / d }')
  printf '%-7s %18s %28s %16s  %s\n' "$piece" "$ours_med / $ours_best" "$their_med / $their_best" "$ratio" "$same"
done
exit $status
