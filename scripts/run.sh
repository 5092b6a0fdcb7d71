#!/usr/bin/env bash
# Set-up, build, then start the program; arguments (for example --simulate) are passed on. It builds the two
# programs and what the window opens at run time (res/ and the user guides, both beside the program), not the
# tests and benchmarks: scripts/test.sh builds those.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" vemo52xToolBox vemo52x vemo_guides
exec "$here/build/bin/vemo52xToolBox" "$@"
