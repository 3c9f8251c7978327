#!/usr/bin/env bash
# Times mailfolio-convert, both kinds, against two yardsticks on the same
# messages: the floor of the job (bench/floor.cpp: one file per message, the
# bytes copied, no parsing) and csplit cutting the text export at the same
# separator lines. Paired, interleaved runs, each into a fresh empty folder;
# medians; ratio = the larger of the wall and the cpu ratio; peak memory from
# GNU time. Needs time (Debian: time).
#   bench/run.sh [small|large|all] [RUNS]   (default: all, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
runs=${2:-5}

for tool in /usr/bin/time csplit; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install time)"; exit 2; }
done
cmake -B build-bench -S . -DCMAKE_BUILD_TYPE=Release -DMAILFOLIO_TESTS=OFF -DMAILFOLIO_GUI=OFF \
  -DMAILFOLIO_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target mailfolio-convert mailfolio-make-corpus \
  mailfolio-floor >/dev/null
convert=$(pwd)/build-bench/mailfolio-convert
corpus=$(pwd)/build-bench/bench/mailfolio-make-corpus
floor=$(pwd)/build-bench/bench/mailfolio-floor
work=$(pwd)/bench/out
mkdir -p "$work"
source bench/lib.sh

run() {  # name count bytes
  local name=$1 count=$2 bytes=$3 out=$work/pages
  for kind in txt msb; do
    [ -f "$work/$name.$kind" ] || "$corpus" "$kind" "$count" "$bytes" "$work/$name.$kind"
  done
  results=$work/$name.runs
  : >"$results"
  echo "== $name: $count messages of about $bytes bytes ($(du -h "$work/$name.txt" | cut -f1) text export), $runs paired runs"
  for _ in $(seq "$runs"); do
    measure floor "$out" "$floor" "$work/$name.txt" "$count" "$out"
    measure csplit "$out" csplit -s -z -f "$out/File" -b '%d.htm' "$work/$name.txt" \
      '/^=-=-=-=-=-=-=-=-=-=-=-=/+1' '{*}'
    measure mailfolio-txt "$out" "$convert" --type txt --output-dir "$out" "$work/$name.txt"
    measure mailfolio-msb "$out" "$convert" --type msb --output-dir "$out" "$work/$name.msb"
  done
  report floor csplit
  report csplit floor
  report mailfolio-txt floor csplit
  report mailfolio-msb floor csplit
  rm -rf "$out"
}

case $which in
  small|all) run small 200000 1000 ;;&
  large|all) run large 2000 100000 ;;
esac
