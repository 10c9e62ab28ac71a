#!/usr/bin/env bash
# Runs every benchmark once with a few iterations (TONQUIL_BENCH_ITERATIONS,
# 3 by default) from a plain build (build/ unless named; scripts/test.sh makes
# it): the engine's cases, the dialog's preview on Qt's offscreen platform
# and the whole filterhost runs beside OpenCV alone. A case that reports an
# error, a benchmark program that fails or runs no case, fails the run.
# Usage: scripts/bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export TONQUIL_BENCH_ITERATIONS=${TONQUIL_BENCH_ITERATIONS:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The dialog's files (window geometry, update flags) go to a home of its own.
mkdir -p "$out/home" "$out/runtime"
chmod 700 "$out/runtime"

failed=0
run_benchmark() {
  local name=$1 json="$out/$1.json"
  local bin="$build/bin/$name"
  [[ -x $bin ]] || { echo "== $name: not built (configure with -DTONQUIL_BENCH=ON)"; failed=1; return; }
  echo "== $name ($TONQUIL_BENCH_ITERATIONS iterations at most)"
  local rc=0
  HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_RUNTIME_DIR="$out/runtime" QT_QPA_PLATFORM=offscreen \
    "$bin" --benchmark_out="$json" --benchmark_out_format=json || rc=$?
  if ((rc != 0)); then
    echo "== $name: exited with $rc"
    failed=1
  fi
  if [[ ! -s $json ]] || ! grep -q '"run_type": "iteration"' "$json"; then
    echo "== $name: no case ran"
    failed=1
  elif grep -q '"error_occurred": true' "$json"; then
    echo "== $name: a case reported an error:"
    grep -o '"error_message": "[^"]*"' "$json" | sed 's/^/   /' || true
    failed=1
  fi
}

run_benchmark bench_engine
run_benchmark bench_preview

echo "== whole runs (bench/batch_runs.sh)"
if ! HOME="$out/home" bench/batch_runs.sh "$build" "$out"; then
  echo "== whole runs failed"
  failed=1
fi

if ((failed)); then
  echo "== benchmarks: FAILED"
  exit 1
fi
echo "== benchmarks: every case ran"
