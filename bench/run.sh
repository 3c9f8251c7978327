#!/usr/bin/env bash
# Times mailfolio-convert against csplit cutting the same text export at the
# same separator lines into one file per message, and reports the ratio and
# peak memory. Needs hyperfine and GNU time (Debian: hyperfine, time).
#   bench/run.sh [small|large|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}

for tool in hyperfine /usr/bin/time csplit; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install hyperfine time)"; exit 2; }
done
cmake -B build-bench -S . -DCMAKE_BUILD_TYPE=Release -DMAILFOLIO_TESTS=OFF -DMAILFOLIO_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target mailfolio-convert mailfolio-make-corpus >/dev/null
convert=$(pwd)/build-bench/mailfolio-convert
corpus=$(pwd)/build-bench/bench/mailfolio-make-corpus
work=$(pwd)/bench/out
mkdir -p "$work"

peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }

run() {  # name count bytes
  local name=$1 count=$2 bytes=$3
  for kind in txt msb; do
    [ -f "$work/$name.$kind" ] || "$corpus" "$kind" "$count" "$bytes" "$work/$name.$kind"
  done
  local out=$work/pages
  echo "== $name: $count messages of about $bytes bytes ($(du -h "$work/$name.txt" | cut -f1) text export)"
  hyperfine --runs 5 --warmup 1 --export-csv "$work/$name.csv" \
    --prepare "rm -rf $out && mkdir $out" \
    -n csplit "csplit -s -z -f $out/File -b '%d.htm' $work/$name.txt '/^=-=-=-=-=-=-=-=-=-=-=-=/+1' '{*}'" \
    -n mailfolio-txt "$convert --type txt --output-dir $out $work/$name.txt" \
    -n mailfolio-msb "$convert --type msb --output-dir $out $work/$name.msb"
  # Columns: command, mean, stddev, median, ...
  awk -F, 'NR > 1 { median[$1] = $4 }
    END { for (k in median) if (k != "csplit")
            printf "  %s: median %.3f s, ratio to csplit %.2f\n", k, median[k], median[k] / median["csplit"] }' \
    "$work/$name.csv"
  rm -rf "$out" && mkdir "$out"
  echo "  peak memory: csplit $(peak_kb csplit -s -z -f "$out/File" -b '%d.htm' "$work/$name.txt" '/^=-=-=-=-=-=-=-=-=-=-=-=/+1' '{*}') KB," \
       "mailfolio-txt $(rm -rf "$out"; mkdir "$out"; peak_kb "$convert" --type txt --output-dir "$out" "$work/$name.txt") KB," \
       "mailfolio-msb $(rm -rf "$out"; mkdir "$out"; peak_kb "$convert" --type msb --output-dir "$out" "$work/$name.msb") KB"
  rm -rf "$out"
}

case $which in
  small|all) run small 200000 1000 ;;&
  large|all) run large 2000 100000 ;;
esac
