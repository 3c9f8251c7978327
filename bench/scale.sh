#!/usr/bin/env bash
# On-demand scale checks of mailfolio-convert: a 2 GB input, a single 200 MB
# line, and an input that yields 1,000,000 pages. Each must convert without
# failure; the script prints wall time and peak memory (GNU time) for each.
# Needs about 10 GB of free disk in bench/out.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v /usr/bin/time >/dev/null || { echo "scale: GNU time is missing (apt-get install time)"; exit 2; }

cmake -B build-bench -S . -DCMAKE_BUILD_TYPE=Release -DMAILFOLIO_TESTS=OFF -DMAILFOLIO_GUI=OFF -DMAILFOLIO_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target mailfolio-convert mailfolio-make-corpus >/dev/null
convert=$(pwd)/build-bench/mailfolio-convert
corpus=$(pwd)/build-bench/bench/mailfolio-make-corpus
work=$(pwd)/bench/out/scale
mkdir -p "$work"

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
