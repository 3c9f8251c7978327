#!/usr/bin/env bash
# Times a second archive run into the archive of the same input grown
# longer against a fresh run of the grown input: COUNT - ADDED messages
# archived first (not timed), then ADDED more at the input's end; and a run
# with nothing new; on one thread (--jobs 1) and at the default --jobs.
# Paired, interleaved runs, medians, ratio = the larger of the wall and the
# cpu ratio. Reports the catalogue's size per message.
#   bench/update.sh [COUNT] [ADDED] [RUNS]   (default: 100000 1000 3)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
added=${2:-1000}
runs=${3:-3}

source bench/lib.sh
bench_build

all=$work/update-$count.msb
before=$work/update-$count-$added.msb
[ -f "$all" ] || "$corpus" msb "$count" 1000 "$all" 8bit
# The first COUNT - ADDED messages: up to the end of that many body-end lines.
[ -f "$before" ] || python3 - "$all" $((count - added)) "$before" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = 0
for _ in range(int(sys.argv[2])):
    at = data.index(b"\r\n", data.index(b"@\x04\x19", at)) + 2
open(sys.argv[3], "wb").write(data[:at])
PY
# The archive is of the input by its name: the name stays, its bytes change.
input=$work/update-input.msb
base=$work/update-base
ln -sf "$before" "$input"
rm -rf "$base" && mkdir -p "$base"
"$convert" --archive -q --jobs 1 --output-dir "$base" "$input"

results=$work/update.runs
: >"$results"
echo "== $((count - added)) messages archived, $added added; $runs paired runs"
for _ in $(seq "$runs"); do
  ln -sf "$all" "$input"
  for jobs in 1 default; do
    j=(--jobs "$jobs")
    [ "$jobs" = default ] && j=()
    measure "fresh-$jobs" "$work/pages" "$convert" --archive "${j[@]}" --output-dir "$work/pages" "$input"
    measure_in "unchanged-$jobs" "$work/pages" "$convert" --archive "${j[@]}" \
      --output-dir "$work/pages" "$input"
    rm -rf "$work/pages" && cp -a "$base" "$work/pages"
    measure_in "update-$jobs" "$work/pages" "$convert" --archive "${j[@]}" \
      --output-dir "$work/pages" "$input"
  done
done
# The archive taken up is the archive that a fresh run makes.
rm -rf "$work/check" && mkdir -p "$work/check"
"$convert" --archive -q --jobs 1 --output-dir "$work/check" "$input"
diff -rq "$work/pages" "$work/check" >/dev/null || { echo "bench: the update differs from a fresh run"; exit 1; }
rm -rf "$work/check"
for jobs in 1 default; do
  report "fresh-$jobs"
  report "update-$jobs" "fresh-$jobs"
  report "unchanged-$jobs" "fresh-$jobs"
done
awk -v b="$(stat -c %s "$work/pages/catalogue")" -v n="$count" \
  'BEGIN { printf "  catalogue: %.1f MB, %.0f bytes a message\n", b / 1048576, b / n }'
rm -rf "$work/pages" "$base"
