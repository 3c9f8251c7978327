#!/usr/bin/env bash
# Times the archive mode (mailfolio-convert --archive) against MHonArc (main
# index on, threads off) on the same messages, MHonArc reading them as an mbox,
# and against the floor (bench/floor.cpp: one file per message, written once):
# paired, interleaved runs into fresh folders, medians, ratio = the larger of
# the wall and the cpu ratio; peak memory from GNU time. The archive runs with
# --jobs 1, 2 and 4 on the one input; those with more than one are compared
# with --jobs 1 by their wall time. Installs mhonarc and time when they are
# missing. Reports the machine's processors. "threads" times MHonArc with its
# thread index on (its default) against the archive, which always has one,
# with --jobs 1 and with a thread for every processor, on 100,000 messages.
# "cores" pins the runs to 2 and to 4 processors (taskset) and times --jobs P
# on one input against --jobs 1, and against the best any split of it could
# do on this machine: P runs of --jobs 1 at once, each on a Pth of the
# messages, into folders of their own. The floor runs the same ways: on one
# thread, on P into the one folder, and on P each into a folder of its own.
# "inputs" times the same messages archived from the message base, from
# the mbox and from a Maildir.
# "originals" times the archive with each message's original against one
# without.
# "mairix" times the archive of a Maildir of 100,000 small messages against
# mairix indexing it.
# "search" times the archive against the same build with the search's words
# and the texts its results quote cut out (MAILFOLIO_BENCH_NO_SEARCH_WORDS),
# both without originals, on one
# thread and at the default --jobs: what the words cost.
#   bench/archive.sh [small|large|all|threads|cores|inputs|originals|search|mairix] [RUNS]   (default: all, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
runs=${2:-3}

source bench/lib.sh
bench_build mailfolio-floor
floor=$(pwd)/build-bench/bench/mailfolio-floor
echo "== $(nproc) processors"

# begin NAME COUNT BYTES WHAT: the corpus as a message base and an mbox, made
# when missing, and a fresh file of runs, $work/NAME-WHAT.runs.
begin() {
  for kind in msb mbox; do
    [ -f "$work/$1.$kind" ] || "$corpus" "$kind" "$2" "$3" "$work/$1.$kind"
  done
  results=$work/$1-$4.runs
  : >"$results"
}

run() {  # name count bytes
  local name=$1 count=$2 bytes=$3
  begin "$name" "$count" "$bytes" archive
  echo "== $name: $count messages of about $bytes bytes, $runs paired runs"
  for _ in $(seq "$runs"); do
    measure mhonarc "$work/pages" mhonarc -outdir "$work/pages" -quiet -nothread "$work/$name.mbox"
    measure floor "$work/pages" "$floor" "$work/$name.msb" "$count" "$work/pages"
    for jobs in 1 2 4; do
      measure "archive-$jobs" "$work/pages" "$convert" --archive --jobs "$jobs" \
        --output-dir "$work/pages" "$work/$name.msb"
    done
  done
  report mhonarc
  report floor
  report archive-1 mhonarc floor
  for jobs in 2 4; do
    report "archive-$jobs" mhonarc floor
    awk -v j="$(median "archive-$jobs" 2)" -v one="$(median archive-1 2)" -v n="$jobs" \
      'BEGIN { printf "  wall of --jobs %d against --jobs 1: %.2f\n", n, j / one }'
  done
  awk -v a="$(median archive-1 4)" -v m="$(median mhonarc 4)" \
    'BEGIN { printf "  peak memory of archive against mhonarc: %.2f\n", a / m }'
  rm -rf "$work/pages"
}

threads() {  # name count bytes
  local name=$1 count=$2 bytes=$3 all
  all=$(nproc)
  begin "$name" "$count" "$bytes" threads
  echo "== $name: $count messages of about $bytes bytes, MHonArc with threads, $runs paired runs"
  for _ in $(seq "$runs"); do
    measure mhonarc-threads "$work/pages" mhonarc -outdir "$work/pages" -quiet "$work/$name.mbox"
    measure archive-1 "$work/pages" "$convert" --archive --jobs 1 --output-dir "$work/pages" \
      "$work/$name.msb"
    measure "archive-$all" "$work/pages" "$convert" --archive --jobs "$all" \
      --output-dir "$work/pages" "$work/$name.msb"
  done
  report mhonarc-threads
  report archive-1 mhonarc-threads
  report "archive-$all" mhonarc-threads
  awk -v j="$(median "archive-$all" 2)" -v m="$(median mhonarc-threads 2)" -v n="$all" \
    'BEGIN { printf "  wall of --jobs %d against mhonarc: %.2f\n", n, j / m }'
  rm -rf "$work/pages"
}

cores() {  # name count bytes
  local name=$1 count=$2 bytes=$3 cores part
  begin "$name" "$count" "$bytes" cores
  for cores in 2 4; do
    [ "$(nproc)" -ge "$cores" ] || continue
    part=$work/$name-part$cores.msb
    [ -f "$part" ] || "$corpus" msb $((count / cores)) "$bytes" "$part"
  done
  echo "== $name: $count messages of about $bytes bytes, pinned, $runs paired runs"
  for _ in $(seq "$runs"); do
    for cores in 2 4; do
      [ "$(nproc)" -ge "$cores" ] || continue
      local pin="taskset -c 0-$((cores - 1))" apart=""
      measure "pinned$cores-jobs-1" "$work/pages" $pin "$convert" --archive --jobs 1 \
        --output-dir "$work/pages" "$work/$name.msb"
      measure "pinned$cores-jobs-$cores" "$work/pages" $pin "$convert" --archive --jobs "$cores" \
        --output-dir "$work/pages" "$work/$name.msb"
      for p in $(seq "$cores"); do
        apart+="$pin $convert --archive --jobs 1 --output-dir $work/pages/$p $work/$name-part$cores.msb & "
      done
      measure "pinned$cores-apart" "$work/pages" bash -c "${apart}wait"
      measure "pinned$cores-floor-1" "$work/pages" $pin "$floor" "$work/$name.msb" "$count" \
        "$work/pages"
      measure "pinned$cores-floor-$cores" "$work/pages" $pin "$floor" "$work/$name.msb" "$count" \
        "$work/pages" "$cores"
      measure "pinned$cores-floor-apart" "$work/pages" $pin "$floor" "$work/$name.msb" "$count" \
        "$work/pages" "$cores" apart
    done
  done
  for cores in 2 4; do
    [ "$(nproc)" -ge "$cores" ] || continue
    report "pinned$cores-jobs-1"
    report "pinned$cores-jobs-$cores"
    report "pinned$cores-apart"
    for floor in 1 "$cores" apart; do report "pinned$cores-floor-$floor"; done
    awk -v j="$(median "pinned$cores-jobs-$cores" 2)" -v one="$(median "pinned$cores-jobs-1" 2)" \
      -v a="$(median "pinned$cores-apart" 2)" -v n="$cores" \
      'BEGIN { printf "  wall on %d processors against --jobs 1: --jobs %d %.2f, %d runs apart %.2f\n", n, n, j / one, n, a / one }'
    awk -v f="$(median "pinned$cores-floor-$cores" 2)" -v one="$(median "pinned$cores-floor-1" 2)" \
      -v a="$(median "pinned$cores-floor-apart" 2)" -v n="$cores" \
      'BEGIN { printf "  the floor on %d threads against one: into one folder %.2f, a folder each %.2f\n", n, f / one, a / one }'
  done
  rm -rf "$work/pages"
}

# inputs NAME COUNT BYTES: the same messages archived from the message base
# and from the mbox, on one thread and at the default --jobs.
# maildir NAME: the messages of NAME.msb as a Maildir, a file each, delivered
# in their order, made when missing.
maildir() {
  local name=$1
  if [ ! -d "$work/$name.maildir/cur" ]; then
    rm -rf "$work/$name.maildir" "$work/eml"
    "$convert" --export eml -q --output-dir "$work/eml" "$work/$name.msb"
    python3 - "$work/eml/$name" "$work/$name.maildir" <<'PY'
import os, sys
source, maildir = sys.argv[1], sys.argv[2]
for sub in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(maildir, sub))
for i, name in enumerate(sorted(os.listdir(source), key=lambda n: int(n.split(" ", 1)[0]))):
    os.rename(os.path.join(source, name),
              os.path.join(maildir, "cur", f"{1000000000 + i}.M{i}.bench:2,S"))
PY
    rm -rf "$work/eml"
  fi
}

inputs() {
  local name=$1 count=$2 bytes=$3
  begin "$name" "$count" "$bytes" inputs
  maildir "$name"
  echo "== $name: $count messages of about $bytes bytes from a message base, an mbox and a Maildir, $runs paired runs"
  for _ in $(seq "$runs"); do
    for kind in msb mbox maildir; do
      measure "$kind-1" "$work/pages" "$convert" --archive --jobs 1 --output-dir "$work/pages" \
        "$work/$name.$kind"
      measure "$kind-all" "$work/pages" "$convert" --archive --output-dir "$work/pages" \
        "$work/$name.$kind"
    done
  done
  report msb-1
  report mbox-1 msb-1
  report maildir-1 msb-1
  report msb-all
  report mbox-all msb-all
  report maildir-all msb-all
  rm -rf "$work/pages"
}

# originals NAME COUNT BYTES: the archive with each message's original (the
# default) against one without (--no-originals), on one thread and at the
# default --jobs, and the floor beside them.
originals() {
  local name=$1 count=$2 bytes=$3
  begin "$name" "$count" "$bytes" originals
  echo "== $name: $count messages of about $bytes bytes, with and without originals, $runs paired runs"
  for _ in $(seq "$runs"); do
    measure floor "$work/pages" "$floor" "$work/$name.msb" "$count" "$work/pages"
    for jobs in 1 default; do
      local j=(--jobs "$jobs")
      [ "$jobs" = default ] && j=()
      measure "originals-$jobs" "$work/pages" "$convert" --archive "${j[@]}" \
        --output-dir "$work/pages" "$work/$name.msb"
      measure "none-$jobs" "$work/pages" "$convert" --archive --no-originals "${j[@]}" \
        --output-dir "$work/pages" "$work/$name.msb"
    done
  done
  report floor
  for jobs in 1 default; do
    report "none-$jobs" floor
    report "originals-$jobs" "none-$jobs" floor
  done
  "$convert" --archive -q --output-dir "$work/pages" "$work/$name.msb"
  "$convert" --archive -q --no-originals --output-dir "$work/none" "$work/$name.msb"
  echo "  size with originals $(du -sm "$work/pages" | cut -f1) MB, without $(du -sm "$work/none" | cut -f1) MB"
  rm -rf "$work/pages" "$work/none"
}

# search NAME COUNT BYTES: see above.
search() {
  local name=$1 count=$2 bytes=$3 cut
  cmake -B build-bench-nowords -S . -DCMAKE_BUILD_TYPE=Release -DMAILFOLIO_TESTS=OFF \
    -DMAILFOLIO_GUI=OFF -DMAILFOLIO_BENCH_NO_SEARCH_WORDS=ON >/dev/null
  cmake --build build-bench-nowords -j"$(nproc)" --target mailfolio-convert mailfolio-archive >/dev/null
  cut=$(pwd)/build-bench-nowords/mailfolio-convert
  begin "$name" "$count" "$bytes" search
  echo "== $name: $count messages of about $bytes bytes, with and without the search's words, $runs paired runs"
  for _ in $(seq "$runs"); do
    for jobs in 1 default; do
      local j=(--jobs "$jobs")
      [ "$jobs" = default ] && j=()
      measure "words-$jobs" "$work/pages" "$convert" --archive --no-originals "${j[@]}" \
        --output-dir "$work/pages" "$work/$name.msb"
      measure "no-words-$jobs" "$work/pages" "$cut" --archive --no-originals "${j[@]}" \
        --output-dir "$work/pages" "$work/$name.msb"
    done
  done
  for jobs in 1 default; do
    report "no-words-$jobs"
    report "words-$jobs" "no-words-$jobs"
  done
  rm -rf "$work/pages"
}

# mairix NAME COUNT BYTES: the archive of a Maildir (pages, index, search)
# against mairix indexing the same Maildir into a fresh database, paired.
mairix_run() {
  local name=$1 count=$2 bytes=$3
  begin "$name" "$count" "$bytes" mairix
  maildir "$name"
  echo "== $name: $count messages of about $bytes bytes as a Maildir, against mairix, $runs paired runs"
  for _ in $(seq "$runs"); do
    rm -rf "$work/mairix" && mkdir -p "$work/mairix"
    printf 'base=%s\nmaildir=%s\nmfolder=%s\ndatabase=%s\n' "$work" "$name.maildir" \
      mairix/found "$work/mairix/database" >"$work/mairix/rc"
    measure_in mairix "$work/mairix" mairix -f "$work/mairix/rc"
    measure archive-1 "$work/pages" "$convert" --archive --jobs 1 --output-dir "$work/pages" \
      "$work/$name.maildir"
    measure archive-all "$work/pages" "$convert" --archive --output-dir "$work/pages" \
      "$work/$name.maildir"
    measure no-originals-all "$work/pages" "$convert" --archive --no-originals \
      --output-dir "$work/pages" "$work/$name.maildir"
  done
  report mairix
  report archive-1 mairix
  report archive-all mairix
  report no-originals-all mairix
  awk -v a="$(median archive-all 2)" -v m="$(median mairix 2)" \
    'BEGIN { printf "  wall of the default --jobs against mairix: %.2f\n", a / m }'
  rm -rf "$work/pages" "$work/mairix"
}

case $which in
  mairix) mairix_run inputs-small 100000 1000 ;;
  search) search large 2000 100000; search small-100k 100000 1000 ;;
  originals) originals originals-small 100000 1000; originals originals-large 2000 100000 ;;
  inputs) inputs inputs-small 100000 1000; inputs inputs-large 2000 100000 ;;
  small|all) run small 200000 1000 ;;&
  large|all) run large 2000 100000 ;;
  threads) threads threads 100000 1000 ;;
  cores) cores cores 100000 1000 ;;
esac
