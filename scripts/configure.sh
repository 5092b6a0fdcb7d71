#!/usr/bin/env bash
# Configures a build folder: scripts/configure.sh DIR [cmake options...]
# Ninja when it is installed (it keeps both cores busy across targets), unless DIR was configured with
# another generator before: CMake refuses to change the generator of a folder.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
gen=()
if command -v ninja >/dev/null &&
    { [ ! -f "$dir/CMakeCache.txt" ] || grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; }; then
    gen=(-G Ninja)
fi
cmake -S . -B "$dir" "${gen[@]}" "$@" >/dev/null
