#!/usr/bin/env bash
# Set-up, build, then start the program; arguments (for example --simulate) are passed on.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "$here/build/bin/vemo52xToolBox" "$@"
