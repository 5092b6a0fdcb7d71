#!/usr/bin/env bash
# Fails when a library links something its folder README does not allow, or reaches (through any chain of
# links) something the README forbids. Usage: scripts/check_layers.sh [build folder, default build]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
dot_dir="$(mktemp -d)"
trap 'rm -rf "$dot_dir"' EXIT
cmake --graphviz="$dot_dir/deps.dot" "$build" >/dev/null
cmake -DDOT="$dot_dir/deps.dot" -DSRC="$here" -P "$here/cmake/CheckLayers.cmake"
