#!/usr/bin/env bash
# What the archive's search costs and gives, on 100,000 small messages and on
# the large-message corpus: the archive's time against the same build's
# archive before it had search data (BASE, a revision of this repository;
# paired, interleaved runs, medians), the search data's bytes against the
# pages', and, in headless Chromium from file://, how long index.htm takes
# to open and a one-word query takes from its Enter key to its answer.
#   bench/search.sh [small|large|all|million] [RUNS]   (default: all, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
runs=${2:-3}
base=${BASE:-a7221d6}

source bench/lib.sh
bench_build
# The yardstick: the archive of revision BASE, built the same way.
yard=$(pwd)/bench/out/base-$base
if [ ! -x "$yard/build/mailfolio-convert" ]; then
  rm -rf "$yard"
  git worktree add -f --detach "$yard" "$base" >/dev/null
  cmake -B "$yard/build" -S "$yard" -DCMAKE_BUILD_TYPE=Release -DMAILFOLIO_TESTS=OFF \
    -DMAILFOLIO_GUI=OFF >/dev/null
  cmake --build "$yard/build" -j"$(nproc)" --target mailfolio-convert mailfolio-archive >/dev/null
fi

run() {  # name count bytes
  local name=$1 count=$2 bytes=$3
  [ -f "$work/$name.msb" ] || "$corpus" msb "$count" "$bytes" "$work/$name.msb"
  results=$work/$name-search.runs
  : >"$results"
  echo "== $name: $count messages of about $bytes bytes, $runs paired runs"
  for _ in $(seq "$runs"); do
    measure before "$work/pages" "$yard/build/mailfolio-convert" --archive --output-dir "$work/pages" "$work/$name.msb"
    measure search "$work/pages" "$convert" --archive --jobs 1 --output-dir "$work/pages" "$work/$name.msb"
  done
  report before
  report search before
  local pages search
  pages=$(find "$work/pages" -maxdepth 1 -name 'File*.htm' -printf '%s\n' | awk '{ s += $1 } END { print s }')
  search=$(find "$work/pages/search" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  awk -v s="$search" -v p="$pages" \
    'BEGIN { printf "  search data %.1f MB, pages %.1f MB: %.2f of the pages\n", s / 1e6, p / 1e6, s / p }'
  # Queries of one to three terms of each kind.
  /usr/bin/python3 bench/search_query.py "$work/pages/index.htm" meeting '"quick note"' \
    from:sender 'subject:number -friday' 'date:2003-03 quick' 're* OR noon'
  rm -rf "$work/pages"
}

case $which in
  small|all) run search-small 100000 1000 ;;&
  large|all) run large 2000 100000 ;;
  # Not in all: a million small messages take about 1 GB and some minutes.
  million) run search-million 1000000 1000 ;;
esac
