#!/usr/bin/env bash
# Sets up, builds, and runs the filter on the bundled sample photo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTONQUIL_BENCH=OFF
cmake --build build
out="$PWD/fruits-enhanced.png"
./build/bin/filterhost --timing samples/fruits.jpg "$out"
echo "The enhanced picture is $out"
