# Shared by the benchmark scripts: the build, paired, interleaved runs into
# fresh folders, and medians of wall time, cpu time and peak memory. Source it.

# bench_build [TARGET...]: installs what the benchmarks need and builds the
# converter, its archive module, the corpus maker and the targets named, for
# speed; sets convert, corpus, make (the hard-mail maker) and work (the
# folder of the corpora and runs).
bench_build() {
  tools/install-deps --bench
  cmake -B build-bench -S . -DCMAKE_BUILD_TYPE=Release -DMAILFOLIO_TESTS=OFF -DMAILFOLIO_GUI=OFF \
    -DMAILFOLIO_BENCH=ON >/dev/null
  cmake --build build-bench -j"$(nproc)" --target mailfolio-convert mailfolio-archive \
    mailfolio-make-corpus "$@" >/dev/null
  convert=$(pwd)/build-bench/mailfolio-convert
  corpus=$(pwd)/build-bench/bench/mailfolio-make-corpus
  make=$(pwd)/build-bench/bench/mailfolio-make-hard-mail
  work=$(pwd)/bench/out
  # BENCH_8BIT=1: corpora whose lines hold windows-1251 words on a third of
  # them, as Russian mail does, in a folder of their own.
  if [ "${BENCH_8BIT:-0}" = 1 ]; then
    work=$(pwd)/bench/out-8bit
    corpus=$(pwd)/build-bench/bench/mailfolio-make-corpus-8bit
    printf '#!/bin/sh\n[ $# -eq 4 ] && set -- "$@" 8bit\nexec "%s" "$@"\n' \
      "$(pwd)/build-bench/bench/mailfolio-make-corpus" >"$corpus"
    chmod +x "$corpus"
  fi
  mkdir -p "$work"
}

# measure LABEL OUT COMMAND...: one run of COMMAND into the fresh, empty folder
# OUT; appends "LABEL wall cpu peak_kb" to $results.
measure() {
  rm -rf "$2" && mkdir -p "$2"
  measure_in "$@"
}

# median LABEL FIELD: the median of a field (2 wall, 3 cpu, 4 peak KB) over LABEL's runs.
median() {
  awk -v l="$1" -v f="$2" '$1 == l { print $f }' "$results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ratio A B: A against B, the larger of the wall and the cpu ratio.
ratio() {
  awk -v aw="$(median "$1" 2)" -v ac="$(median "$1" 3)" -v bw="$(median "$2" 2)" -v bc="$(median "$2" 3)" \
    'BEGIN { w = aw / bw; c = ac / bc; printf "%.2f", (w > c ? w : c) }'
}

# report LABEL YARDSTICK...: one line with LABEL's medians and its ratio to each yardstick.
report() {
  local label=$1
  shift
  printf "  %-16s wall %6.3f s  cpu %6.3f s  peak %6.1f MB" "$label" "$(median "$label" 2)" \
    "$(median "$label" 3)" "$(awk -v k="$(median "$label" 4)" 'BEGIN { print k / 1024 }')"
  for yardstick in "$@"; do printf "  vs %s %s" "$yardstick" "$(ratio "$label" "$yardstick")"; done
  printf "\n"
}

# measure_in LABEL OUT COMMAND...: as measure, into the folder OUT as it is.
measure_in() {
  local label=$1 out=$2
  shift 2
  sync
  local timing
  timing=$(mktemp)
  /usr/bin/time -o "$timing" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || { echo "bench: $label failed"; exit 1; }
  echo "$label $(tail -1 "$timing")" | awk '{ printf "%s %s %.3f %s\n", $1, $2, $3 + $4, $5 }' >>"$results"
  rm -f "$timing"
}
