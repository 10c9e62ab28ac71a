#!/usr/bin/env bash
# Sets up, builds (the benchmarks too, which scripts/bench.sh runs from
# build/) and runs every test; then builds and runs them once more under
# AddressSanitizer and UndefinedBehaviorSanitizer. Each pass has its
# own build folder with every option it relies on set, and a pass that finds
# no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTONQUIL_SANITIZE=OFF -DTONQUIL_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error
bash scripts/engine-platforms.sh  # the engine with clang, and for aarch64 under qemu (about 45 s)

echo "== The same tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DTONQUIL_SANITIZE=ON -DTONQUIL_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error
