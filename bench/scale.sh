#!/usr/bin/env bash
# On-demand scale checks of mailfolio-convert: a 2 GB input, a single 200 MB
# line, and an input that yields 1,000,000 pages. Each must convert without
# failure; the script prints wall time and peak memory (GNU time) for each.
# With "archive", the readable archive of 10,000, 100,000 and 1,000,000
# messages of 1 KB (8-bit) instead: on one thread its time, peak memory,
# files, bytes, and the time and memory a message; then the floor of the job
# (bench/floor.cpp) and a run with a thread for every processor, each as a
# ratio to the floor. Needs about 10 GB of free disk in bench/out.
#   bench/scale.sh [archive]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v /usr/bin/time >/dev/null || { echo "scale: GNU time is missing (apt-get install time)"; exit 2; }

cmake -B build-bench -S . -DCMAKE_BUILD_TYPE=Release -DMAILFOLIO_TESTS=OFF -DMAILFOLIO_GUI=OFF -DMAILFOLIO_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target mailfolio-convert mailfolio-make-corpus \
  mailfolio-floor >/dev/null
floor=$(pwd)/build-bench/bench/mailfolio-floor
convert=$(pwd)/build-bench/mailfolio-convert
corpus=$(pwd)/build-bench/bench/mailfolio-make-corpus
work=$(pwd)/bench/out/scale
mkdir -p "$work"

if [ "${1:-}" = archive ]; then
  all=$(nproc)
  echo "== the archive, --jobs 1, then the floor and --jobs $all, on $all processors"
  for count in 10000 100000 1000000; do
    input=$work/archive-$count.msb out=$work/archive
    [ -f "$input" ] || "$corpus" msb "$count" 1000 "$input" 8bit
    rm -rf "$out" && mkdir "$out"
    /usr/bin/time -o "$work/archive.time" -f "%e %M" \
      "$convert" --archive -q --jobs 1 --output-dir "$out" "$input"
    read -r seconds peak <"$work/archive.time"
    files=$(find "$out" -type f | wc -l)
    bytes=$(du -sb "$out" | cut -f1)
    awk -v n="$count" -v s="$seconds" -v p="$peak" -v f="$files" -v b="$bytes" 'BEGIN {
      printf "  %9d messages: %7.1f s, peak %7.1f MB, %d files, %.2f GB; %.1f us and %.0f bytes of memory a message\n",
        n, s, p / 1024, f, b / 1e9, s * 1e6 / n, p * 1024 / n }'
    rm -rf "$out" && mkdir "$out"
    /usr/bin/time -o "$work/floor.time" -f "%e" "$floor" "$input" "$count" "$out"
    rm -rf "$out" && mkdir "$out"
    /usr/bin/time -o "$work/all.time" -f "%e %M" \
      "$convert" --archive -q --jobs "$all" --output-dir "$out" "$input"
    read -r wall <"$work/floor.time"
    read -r threaded threadedPeak <"$work/all.time"
    awk -v s="$seconds" -v f="$wall" -v t="$threaded" -v p="$threadedPeak" -v j="$all" 'BEGIN {
      printf "             floor %.2f s: --jobs 1 %.1f of it; --jobs %d %.2f s, %.1f of it, peak %.1f MB\n",
        f, s / f, j, t, t / f, p / 1024 }'
    rm -rf "$out"
  done
  exit 0
fi

check() {  # name expected-pages type input
  local name=$1 expected=$2 type=$3 input=$4 out=$work/pages
  rm -rf "$out" && mkdir "$out"
  local stats=$work/$name.time
  /usr/bin/time -v "$convert" --type "$type" --output-dir "$out" "$input" >"$work/$name.out" 2>"$stats"
  local pages
  pages=$(find "$out" -name 'File*.htm' | wc -l)
  printf '%-22s %s, %d pages (expected %d), %s s, peak %s KB\n' "$name" \
    "$(cat "$work/$name.out")" "$pages" "$expected" \
    "$(awk -F': ' '/Elapsed/ {print $2}' "$stats")" \
    "$(awk -F': ' '/Maximum resident/ {print $2}' "$stats")"
  [ "$pages" -eq "$expected" ] || { echo "  FAILED: page count"; exit 1; }
  rm -rf "$out"
}

# 2 GB: 20,000 messages of about 100 KB.
[ -f "$work/2gb.txt" ] || "$corpus" txt 20000 100000 "$work/2gb.txt"
check "2 GB text export" 20000 txt "$work/2gb.txt"

# One message whose body is a single line of 200 MB, without a line end.
if [ ! -f "$work/line.msb" ]; then
  { printf 'Subject: one long line\r\nContent-Transfer-Encoding: 8bit\r\n'
    head -c 200000000 /dev/zero | tr '\0' 'x'; } >"$work/line.msb"
fi
check "single 200 MB line" 1 msb "$work/line.msb"

# 1,000,000 small messages.
[ -f "$work/million.msb" ] || "$corpus" msb 1000000 60 "$work/million.msb"
check "1,000,000 pages" 1000000 msb "$work/million.msb"
