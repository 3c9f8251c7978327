#!/usr/bin/env bash
# Times the archive mode (mailfolio-convert --archive) against MHonArc (main
# index on, threads off) on the same messages, MHonArc reading them as an mbox:
# paired, interleaved runs into fresh folders, medians, ratio = the larger of
# the wall and the cpu ratio; peak memory from GNU time. Installs mhonarc and
# time when they are missing.
#   bench/archive.sh [small|large|all] [RUNS]   (default: all, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
runs=${2:-3}

source bench/lib.sh
bench_build

run() {  # name count bytes
  local name=$1 count=$2 bytes=$3
  for kind in msb mbox; do
    [ -f "$work/$name.$kind" ] || "$corpus" "$kind" "$count" "$bytes" "$work/$name.$kind"
  done
  results=$work/$name-archive.runs
  : >"$results"
  echo "== $name: $count messages of about $bytes bytes, $runs paired runs"
  for _ in $(seq "$runs"); do
    measure mhonarc "$work/pages" mhonarc -outdir "$work/pages" -quiet -nothread "$work/$name.mbox"
    measure archive "$work/pages" "$convert" --archive --output-dir "$work/pages" "$work/$name.msb"
  done
  report mhonarc
  report archive mhonarc
  awk -v a="$(median archive 4)" -v m="$(median mhonarc 4)" \
    'BEGIN { printf "  peak memory of archive against mhonarc: %.2f\n", a / m }'
  rm -rf "$work/pages"
}

case $which in
  small|all) run small 200000 1000 ;;&
  large|all) run large 2000 100000 ;;
esac
