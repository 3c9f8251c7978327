#!/usr/bin/env bash
# How the archive's cost grows with what is hard on it: a body line of many
# links, a reply naming many missing messages, a base that is one long chain
# of replies, a body of distinct words, and a tree of many tiny inputs. Each
# at a size and at four times it, in paired, interleaved runs (medians): the
# growth exponent is log(time ratio) / log(4), 1 for linear, 2 for a square.
# The words also give peak memory against the message's size. Needs GNU time.
#   bench/growth.sh [RUNS]   (default: 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
source bench/lib.sh
bench_build mailfolio-make-hard-mail
work=$work/growth
mkdir -p "$work"
results=$work/growth.runs
: >"$results"

# exponent SMALL LARGE: the growth exponent from the time ratio of four times the size.
exponent() {
  awk -v r="$(ratio "$2" "$1")" 'BEGIN { printf "%.2f", log(r) / log(4) }'
}

echo "time at four times the size, and the growth exponent (1: linear, 2: square):"
for case in "links 300000" "references 300000" "chain 2000000" "words 2800000"; do
  set -- $case
  kind=$1 bytes=$2
  for scale in 1 4; do
    input=$work/$kind-$scale.msb
    [ -f "$input" ] || "$make" "$kind" $((bytes * scale)) "$input"
  done
  for ((i = 0; i < runs; i++)); do
    for scale in 1 4; do
      measure "$kind-$scale" "$work/o" "$convert" --archive -q --jobs 1 --output-dir "$work/o" "$work/$kind-$scale.msb"
    done
  done
  printf "  %-10s %6.2f s -> %6.2f s  exponent %s\n" "$kind" "$(median "$kind-1" 2)" \
    "$(median "$kind-4" 2)" "$(exponent "$kind-1" "$kind-4")"
done
awk -v peak="$(median words-4 4)" -v size="$(stat -c %s "$work/words-4.msb")" \
  'BEGIN { printf "  words: peak %.1f MB for a message of %.1f MB (%.1f times)\n",
           peak / 1024, size / 1e6, peak * 1024 / size }'

# A tree of tiny inputs, one message each.
for count in 2000 8000; do
  tree=$work/tree-$count
  if [ ! -d "$tree" ]; then
    mkdir -p "$tree"
    for ((n = 0; n < count; n++)); do
      printf 'From: a@example.org\r\nSubject: tiny %d\r\n\r\nbody\r\n' "$n" >"$tree/$n.msb"
    done
  fi
done
for ((i = 0; i < runs; i++)); do
  for count in 2000 8000; do
    measure "inputs-$count" "$work/o" "$convert" --archive -q --output-dir "$work/o" "$work/tree-$count"
  done
done
printf "  %-10s %6.2f s -> %6.2f s  exponent %s\n" "inputs" "$(median inputs-2000 2)" \
  "$(median inputs-8000 2)" "$(exponent inputs-2000 inputs-8000)"
rm -rf "$work/o"
