#!/usr/bin/env bash
# Set-up, then every check CI runs: formatting, the Windows halves compiled with MinGW-w64, a build with
# warnings as errors, the layer rules and the whole test suite, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. One build: two of this tree do not fit a quarter of an hour on two cores.
#   scripts/test.sh           the instrumented build in build-asan/ (what CI runs)
#   scripts/test.sh --plain   the shipping configuration in build/ instead (what scripts/package.sh builds)
#   scripts/test.sh --both    the two, one after the other
# VEMO_SKIP_SANITIZE=1 is the same as --plain.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

mode=sanitize
[ "${VEMO_SKIP_SANITIZE:-0}" = "1" ] && mode=plain
case "${1:-}" in
    "") ;;
    --plain) mode=plain ;;
    --both) mode=both ;;
    *) echo "usage: $0 [--plain|--both]" >&2; exit 2 ;;
esac

"$here/scripts/setup.sh"

echo "== formatting"
"$here/scripts/check_format.sh"
"$here/scripts/check_windows.sh"

# build_and_test DIR TIMEOUT [cmake options...]
build_and_test() {
    local dir=$1 timeout=$2
    shift 2
    # Ninja for a new build folder (it starts the next job sooner than make); a folder made before keeps its own.
    local gen=()
    [ -f "$dir/CMakeCache.txt" ] || gen=(-G Ninja)
    cmake -S . -B "$dir" "${gen[@]}" -DVEMO_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j2
    echo "== layer rules"
    "$here/scripts/check_layers.sh" "$dir"
    echo "== tests"
    (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout "$timeout")
}

if [ "$mode" != plain ]; then
    echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors)"
    # -O1 keeps the instrumented build and its run short; line tables are enough for the reports. Leaks
    # inside Qt's platform plugins and the system's font libraries are suppressed by tests/support/lsan.supp.
    build_and_test build-asan 900 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DVEMO_SANITIZE=address,undefined -DVEMO_BENCH=OFF
fi
if [ "$mode" != sanitize ]; then
    echo "== build as shipped (warnings are errors)"
    build_and_test build 600 -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
