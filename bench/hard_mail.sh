#!/usr/bin/env bash
# The archive mode on single messages that are hard on a MIME reader (a header
# block of short fields, a multipart of tiny parts, multiparts nested deep, one
# large base64 attachment), at growing sizes: peak memory against the
# message's size; the time of a 50 MB attachment against copying the same
# file through a pipe, and of attachments that all have one name against as
# many with names of their own, in paired, interleaved runs (medians; ratio =
# the larger of the wall and the cpu ratio). Needs GNU time.
#   bench/hard_mail.sh [RUNS]   (default: 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
source bench/lib.sh
bench_build mailfolio-make-hard-mail
work=$work/hard
mkdir -p "$work"
results=$work/hard.runs
: >"$results"

# The constant: the peak of the same run on a message of a few bytes.
printf 'Subject: tiny\r\n\r\nbody\r\n' >"$work/tiny.msb"
for ((i = 0; i < runs; i++)); do measure tiny "$work/o" "$convert" --archive -q --jobs 1 --output-dir "$work/o" "$work/tiny.msb"; done
floor=$(median tiny 4)
echo "peak memory of one message, less that of a tiny one ($((floor / 1024)) MB), against its size:"
for kind in headers parts depth base64; do
  for mb in 4 16 36; do
    input=$work/$kind-$mb.msb
    [ -f "$input" ] || "$make" "$kind" $((mb * 1000000)) "$input"
    for ((i = 0; i < runs; i++)); do
      measure "$kind-$mb" "$work/o" "$convert" --archive -q --jobs 1 --output-dir "$work/o" "$input"
    done
    awk -v k="$kind" -v mb="$mb" -v peak="$(median "$kind-$mb" 4)" -v floor="$floor" \
      -v wall="$(median "$kind-$mb" 2)" -v size="$(stat -c %s "$input")" \
      'BEGIN { printf "  %-8s %3d MB  %6.2f s  peak %7.1f MB  (peak - tiny) / size %5.2f\n",
               k, mb, wall, peak / 1024, (peak - floor) * 1024 / size }'
  done
done

echo "a 50 MB base64 attachment against copying its message:"
input=$work/base64-50.msb
[ -f "$input" ] || "$make" base64 50000000 "$input"
for ((i = 0; i < runs; i++)); do
  measure archive "$work/o" "$convert" --archive -q --jobs 1 --output-dir "$work/o" "$input"
  measure copy "$work/o" sh -c 'cat "$1" | cat >"$2/copy"' copy "$input" "$work/o"
done
report copy
report archive copy

# Within the bounds: 3,900 attachments.
echo "3,900 attachments of one name against as many of distinct names:"
for kind in same-names distinct-names; do
  [ -f "$work/$kind.msb" ] || "$make" "$kind" 370000 "$work/$kind.msb"
done
for ((i = 0; i < runs; i++)); do
  measure same "$work/o" "$convert" --archive -q --jobs 1 --output-dir "$work/o" "$work/same-names.msb"
  measure distinct "$work/o" "$convert" --archive -q --jobs 1 --output-dir "$work/o" "$work/distinct-names.msb"
done
report distinct
report same distinct
rm -rf "$work/o"
