#!/usr/bin/env bash
# The engine and its tests with another compiler and on another processor:
# a clang build on this machine (every kernel set the processor runs), and an
# aarch64 build with Debian's cross compiler whose tests run under qemu-user,
# which shows that the fast engine gives the plain reference's bytes there
# too. Installs what it needs (Debian, as root). Usage: scripts/engine-platforms.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

need=()
for p in clang g++-aarch64-linux-gnu qemu-user libopencv-core-dev:arm64 libopencv-imgproc-dev:arm64; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

start=$SECONDS
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUIL_ENGINE_ONLY=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DTONQUIL_BENCH=OFF
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang -j "$jobs" --output-on-failure --no-tests=error

cmake -S . -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUIL_ENGINE_ONLY=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
cmake --build build-aarch64 -j "$jobs"
ctest --test-dir build-aarch64 -j "$jobs" --output-on-failure --no-tests=error
echo "engine-platforms: clang and aarch64 builds passed in $((SECONDS - start)) s"
