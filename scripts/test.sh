#!/usr/bin/env bash
# Set-up, then every check CI runs: formatting, the layer rules, a build with warnings as errors and the
# whole test suite, then the suite once more built with AddressSanitizer and UndefinedBehaviorSanitizer.
# VEMO_SKIP_SANITIZE=1 leaves out the second build (for a quick local run).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
"$here/scripts/setup.sh"

echo "== formatting"
"$here/scripts/check_format.sh"

echo "== build (warnings are errors)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMO_WERROR=ON >/dev/null
cmake --build build -j2

echo "== layer rules"
"$here/scripts/check_layers.sh" build

echo "== tests"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600)

if [ "${VEMO_SKIP_SANITIZE:-0}" != "1" ]; then
    echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    # -O1 keeps the instrumented build and its run short; leaks inside Qt's offscreen platform and the
    # system's font libraries are suppressed by tests/support/lsan.supp, nothing of ours.
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DVEMO_SANITIZE=address,undefined -DVEMO_WERROR=ON -DVEMO_BENCH=OFF >/dev/null
    cmake --build build-asan -j2
    (cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 900)
fi
