#!/usr/bin/env bash
# Configures and builds the whole tree into ./build with two jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
