#!/usr/bin/env bash
# Configures ./build and builds it with two jobs: the targets named, with what they need, or without any the
# whole tree (tests and benchmarks included).
#   scripts/build.sh                           everything
#   scripts/build.sh vemo52xToolBox vemo52x    the two programs only
set -euo pipefail
cd "$(dirname "$0")/.."
gen=()
[ -f build/CMakeCache.txt ] || gen=(-G Ninja)
cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
    cmake --build build -j2 --target "$@"
else
    cmake --build build -j2
fi
