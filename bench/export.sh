#!/usr/bin/env bash
# What exporting costs against the floor of each job, in paired, interleaved
# runs into fresh folders (medians): an mbox against copying the message base
# once (cp, which copies inside the kernel, and dd through 64 KiB reads and
# writes, as any program that changes bytes must), .eml files against the
# floor program that cuts the input into as many files with no parsing
# (bench/floor.cpp).
#   bench/export.sh [small|large|all] [RUNS]   (default: all, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
runs=${2:-5}

source bench/lib.sh
bench_build
cmake --build build-bench -j"$(nproc)" --target mailfolio-floor >/dev/null
floor=$(pwd)/build-bench/bench/mailfolio-floor

run() {  # name count bytes
  local name=$1 count=$2 bytes=$3 out=$work/export
  [ -f "$work/$name.msb" ] || "$corpus" msb "$count" "$bytes" "$work/$name.msb"
  results=$work/$name-export.runs
  : >"$results"
  echo "== $name: $count messages of about $bytes bytes, $runs paired runs"
  for _ in $(seq "$runs"); do
    measure cp "$out" cp "$work/$name.msb" "$out/copy.mbox"
    measure dd "$out" dd if="$work/$name.msb" of="$out/copy.mbox" bs=64K status=none
    measure mbox "$out" "$convert" --export mbox -q --output-dir "$out" "$work/$name.msb"
    measure floor "$out" "$floor" "$work/$name.msb" "$count" "$out"
    measure eml "$out" "$convert" --export eml -q --output-dir "$out" "$work/$name.msb"
  done
  report cp
  report dd cp
  report mbox cp dd
  report floor
  report eml floor
  rm -rf "$out"
}

case $which in
  small|all) run small 200000 1000 ;;&
  large|all) run large 2000 100000 ;;
esac
