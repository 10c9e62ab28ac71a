#!/usr/bin/env bash
# Sets up, builds, and runs the filter on the bundled sample photo. The demo
# has a build folder of its own (build-demo/, a release build without tests)
# and writes its picture there; it runs with the filter's defaults, whatever
# values earlier runs left in the registry.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTONQUIL_BENCH=OFF
cmake --build build-demo -j "$jobs"
out="$PWD/build-demo/fruits-enhanced.png"
./build-demo/bin/filterhost --defaults --timing samples/fruits.jpg "$out"
echo "The enhanced picture is $out"
