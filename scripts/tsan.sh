#!/usr/bin/env bash
# Builds the host's and the dialog's test programs (the preview tests among
# them) under ThreadSanitizer and runs them: the main thread, the preview
# worker and the stop waits. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUIL_TSAN=ON -DTONQUIL_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target test_host test_dialog
for t in test_host test_dialog; do
  echo "== ThreadSanitizer: $t"
  build-tsan/test-home/$t/launch.sh build-tsan/tests/$t
done
