#!/bin/sh
# Whole filterhost runs at 24 MP beside OpenCV's own read and write of the
# same files (hyperfine, one run of both side by side), and the fresh pass as
# filterhost --timing reports it (median of 7 fresh processes).
# Usage: bench/batch_runs.sh BUILD_DIR [WORK_DIR]
set -eu
build=${1:-build}
work=${2:-$(mktemp -d)}
fh="$build/bin/filterhost"
rt="$build/bin/bench_codec_roundtrip"
registry="$work/registry.json"
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 2; }
[ -f "$work/p24.jpg" ] || "$rt" --make "$work"

echo "fresh pass (filterhost --timing, 24 MP RGB 8-bit JPEG), 7 processes:"
for i in 1 2 3 4 5 6 7; do
    "$fh" --registry "$registry" --timing "$work/p24.jpg" "$work/fresh.jpg" 2>&1 | sed -n 's/^filter: \([0-9]*\) ms$/\1/p'
done | sort -n | awk '{ v[NR] = $1 } END { printf "  median %s ms (min %s, max %s)\n", v[4], v[1], v[7] }'
"$fh" --registry "$registry" --timing "$work/p24.jpg" "$work/fresh.jpg" 2>&1 | grep '^engine:' | sed 's/^/  /'

for pair in "p24.jpg out.jpg" "p24.png out.png" "p24_16.tif out16.tif"; do
    set -- $pair
    hyperfine --warmup 1 --runs 5 --export-markdown "$work/${2}.md" \
        -n "filterhost $1 -> $2" "$fh --registry $registry $work/$1 $work/$2" \
        -n "OpenCV read + write" "$rt $work/$1 $work/rt-$2" >/dev/null
    tail -n 2 "$work/${2}.md"
done
