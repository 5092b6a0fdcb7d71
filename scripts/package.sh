#!/usr/bin/env bash
# Builds the Debian package of the tool box into build/package/ and checks it with lintian.
#   scripts/package.sh             install packages, build, package, lintian
#   scripts/package.sh --no-lintian
set -euo pipefail
cd "$(dirname "$0")/.."
lint=1
case "${1:-}" in
    "") ;;
    --no-lintian) lint=0 ;;
    *) echo "usage: $0 [--no-lintian]" >&2; exit 2 ;;
esac
scripts/setup.sh
scripts/build.sh
rm -f build/package/*.deb
(cd build && cpack --config CPackConfig.cmake)
deb=$(ls build/package/*.deb | head -n 1)
echo "package: $deb"
if [ "$lint" = 1 ]; then
    # Errors fail the build; warnings are shown.
    lintian --fail-on error --no-tag-display-limit "$deb"
fi
