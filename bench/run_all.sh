#!/bin/sh
# Runs each benchmark case in a process of its own, so that every case's peak
# memory is its own. Usage: bench/run_all.sh BUILD_DIR [extra benchmark options]
build=${1:-build}
shift 2>/dev/null
bin="$build/bin/bench_engine"
for name in $("$bin" --benchmark_list_tests); do
    "$bin" --benchmark_filter="^$name\$" "$@" 2>/dev/null | grep '^BM_'
done
