#!/bin/sh
# Whole filterhost runs at 24 MP beside OpenCV's own read and write of the
# same files (hyperfine, the two side by side in one table a format: the
# run's time, and the ratio to OpenCV alone), and the fresh pass as
# filterhost --timing reports it (median of 7 fresh processes). The JPEG with
# a camera's EXIF and an XMP packet shows the metadata's share (OpenCV alone
# writes none).
# Usage: bench/batch_runs.sh BUILD_DIR [WORK_DIR]
# TONQUIL_BENCH_ITERATIONS=N runs N fresh processes and N timed runs of each
# command, without a warm-up. A run that fails (or reports no pass) fails the
# script.
set -eu
build=${1:-build}
work=${2:-$(mktemp -d)}
fh="$build/bin/filterhost"
rt="$build/bin/bench_codec_roundtrip"
registry="$work/registry.json"
fresh=7 runs=5 warmup=1
if [ -n "${TONQUIL_BENCH_ITERATIONS:-}" ]; then
    fresh=$TONQUIL_BENCH_ITERATIONS runs=$TONQUIL_BENCH_ITERATIONS warmup=0
fi
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 2; }
[ -f "$work/p24_exif.jpg" ] || "$rt" --make "$work"

echo "fresh pass (filterhost --timing, 24 MP RGB 8-bit JPEG), $fresh processes:"
: > "$work/fresh.ms"
i=0
while [ "$i" -lt "$fresh" ]; do
    "$fh" --registry "$registry" --timing "$work/p24.jpg" "$work/fresh.jpg" > "$work/fresh.log" 2>&1 ||
        { cat "$work/fresh.log" >&2; echo "filterhost failed" >&2; exit 1; }
    sed -n 's/^filter: \([0-9]*\) ms$/\1/p' "$work/fresh.log" >> "$work/fresh.ms"
    i=$((i + 1))
done
[ "$(wc -l < "$work/fresh.ms")" -eq "$fresh" ] || { echo "filterhost --timing reported no pass" >&2; exit 1; }
sort -n "$work/fresh.ms" | awk '{ v[NR] = $1 } END { printf "  median %s ms (min %s, max %s)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
grep '^engine:' "$work/fresh.log" | sed 's/^/  /'

for pair in "p24.jpg out.jpg" "p24_exif.jpg out_exif.jpg" "p24.png out.png" "p24_16.tif out16.tif"; do
    set -- $pair
    hyperfine -N --warmup "$warmup" --runs "$runs" --export-markdown "$work/${2}.md" \
        -n "filterhost $1 -> $2" "$fh --registry $registry $work/$1 $work/$2" \
        -n "OpenCV read + write" "$rt $work/$1 $work/rt-$2" >/dev/null
    tail -n 2 "$work/${2}.md"
done
