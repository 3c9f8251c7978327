#!/usr/bin/env bash
# The archive of a mail profile on two workers against one: four message bases
# of about the same size in one folder, archived with --jobs 1 and --jobs 2 in
# paired, interleaved runs (medians), and one of them alone, whose peak memory
# two workers should stay within twice of.
#   bench/profile.sh [small|large|all] [RUNS]   (default: all, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
runs=${2:-3}

source bench/lib.sh
bench_build

# peak COMMAND...: runs COMMAND and prints the peak, in KB, of the memory of
# it and its worker processes together, sampled every 20 ms: their
# proportional set sizes, so that pages they share count once.
peak() {
  "$@" >/dev/null 2>&1 &
  local pid=$! top=0 now
  while kill -0 "$pid" 2>/dev/null; do
    now=$( (cat "/proc/$pid/smaps_rollup"; for c in $(cat "/proc/$pid/task/$pid/children" 2>/dev/null); do
      cat "/proc/$c/smaps_rollup"; done) 2>/dev/null | awk '/^Pss:/ { s += $2 } END { print s + 0 }')
    [ "$now" -gt "$top" ] && top=$now
    sleep 0.02
  done
  wait "$pid"
  echo "$top"
}

run() {  # name count bytes (of each of the four inputs)
  local name=$1 count=$2 bytes=$3
  local profile=$work/profile-$name
  if [ ! -f "$profile/Folder4.msb" ]; then
    mkdir -p "$profile"
    "$corpus" msb "$count" "$bytes" "$profile/Folder1.msb"
    for k in 2 3 4; do cp "$profile/Folder1.msb" "$profile/Folder$k.msb"; done
  fi
  results=$work/profile-$name.runs
  : >"$results"
  echo "== $name: 4 message bases of $count messages of about $bytes bytes, $runs paired runs"
  for _ in $(seq "$runs"); do
    measure alone "$work/tree" "$convert" --archive -q --jobs 1 --output-dir "$work/tree" "$profile/Folder1.msb"
    measure jobs1 "$work/tree" "$convert" --archive -q --jobs 1 --output-dir "$work/tree" "$profile"
    measure jobs2 "$work/tree" "$convert" --archive -q --jobs 2 --output-dir "$work/tree" "$profile"
  done
  report alone
  report jobs1
  report jobs2
  rm -rf "$work/tree"
  local one two
  one=$(peak "$convert" --archive -q --jobs 1 --output-dir "$work/tree" "$profile/Folder1.msb")
  rm -rf "$work/tree"
  two=$(peak "$convert" --archive -q --jobs 2 --output-dir "$work/tree" "$profile")
  awk -v a="$(median jobs2 2)" -v b="$(median jobs1 2)" -v p="$two" -v s="$one" 'BEGIN {
      printf "  two workers: %.2f of the wall time of one\n", a / b
      printf "  memory (PSS) of the converter and its workers at most %.1f MB: %.2f of twice one input'"'"'s (%.1f MB)\n",
        p / 1024, p / (2 * s), 2 * s / 1024 }'
  rm -rf "$work/tree"
}

case $which in
  small|all) run small 25000 1000 ;;&
  large|all) run large 500 100000 ;;
esac
