#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan + UBSan) and runs each
# for a bounded time (FUZZ_SECONDS, 45 by default), several at once, from its
# committed seed corpus (fuzz/corpus/<target>/, where there is one). A crash
# or a failed behaviour check fails the run; the input is kept in
# build-fuzz/artifacts/ (add it to the target's corpus as a regression case).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-45}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTONQUIL_FUZZ=ON -DTONQUIL_BENCH=OFF -DBUILD_TESTING=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_all

out=build-fuzz/runs
rm -rf "$out"
mkdir -p "$out" build-fuzz/artifacts
targets=()
for exe in build-fuzz/bin/fuzz_*; do targets+=("$(basename "$exe")"); done
((${#targets[@]})) || { echo "no fuzz targets were built"; exit 1; }

run_one() {
  local t=$1 name=${1#fuzz_}
  local seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  mkdir -p "$out/$name"
  if build-fuzz/bin/"$t" -max_total_time="$seconds" -seed=1 -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
       -artifact_prefix=build-fuzz/artifacts/"$name"- "$out/$name" "${seeds[@]}" >"$out/$name.log" 2>&1; then
    echo "fuzz $name: passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FAILED"
    tail -n 40 "$out/$name.log"
    return 1
  fi
}
export -f run_one
export out seconds
# One core per target; as many at once as there are cores.
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
