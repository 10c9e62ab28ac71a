#!/usr/bin/env bash
# Builds the host's, the dialog's and filterhost's test programs (the preview
# tests among them) under ThreadSanitizer and runs them: the main thread, the
# preview worker, the stop waits, and stop signals closing the dialog. Any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUIL_TSAN=ON -DTONQUIL_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target test_host test_dialog test_filterhost
for t in test_host test_dialog test_filterhost; do
  echo "== ThreadSanitizer: $t"
  build-tsan/test-home/$t/launch.sh build-tsan/tests/$t
done
