#!/usr/bin/env bash
# Compiles the Windows halves with MinGW-w64 (syntax and types only, warnings as errors): no machine of ours
# builds for Windows, so this is what keeps that code compiling. Checked: every source of platform/ that a
# Windows build compiles (all but the POSIX halves, *_posix.cpp and *_linux*.cpp) and every other library
# source with a Windows branch. Qt's Linux headers serve: they take the platform from the compiler's macros
# (_WIN32 gives Q_OS_WIN), and the Linux build's qconfig.h only adds feature switches these files do not test.
# The header-only libraries (nlohmann-json, hidapi's API, libpq's client API) are the same on both systems.
#   scripts/check_windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=x86_64-w64-mingw32-g++-posix # the POSIX thread model: std::thread and std::mutex, as MSYS2's compilers
if ! command -v "$cxx" >/dev/null; then
    echo "$cxx is missing: apt-get install g++-mingw-w64-x86-64" >&2
    exit 1
fi
qt=$(pkg-config --variable=includedir Qt5Core)

shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
ln -s /usr/include/nlohmann "$shim/nlohmann"
ln -s /usr/include/hidapi "$shim/hidapi"
# libpq's client headers are plain C, the same on both systems.
for h in libpq-fe.h postgres_ext.h pg_config_ext.h; do
    ln -s "$(pkg-config --variable=includedir libpq)/$h" "$shim/$h"
done

flags=(-std=c++17 -fsyntax-only -Wall -Wextra -Werror
       -DUNICODE -D_UNICODE -DQT_CORE_LIB -DQT_GUI_LIB -DQT_NO_CAST_FROM_BYTEARRAY -DQT_DEPRECATED_WARNINGS
       -isystem "$qt" -isystem "$shim")
for module in "$qt"/Qt*/; do
    flags+=(-isystem "${module%/}")
done
# Every library folder, as the build exports them; the layer rules are checked elsewhere.
tree() { find . \( -path './build*' -o -path ./tests -o -path ./.git \) -prune -o "$@" -print | sed 's|^\./||'; }
while IFS= read -r dir; do
    flags+=(-I "$dir")
done < <(tree -name '*.h' | xargs -n1 dirname | sort -u)

mapfile -t files < <(
    {
        tree -path './platform/*.cpp' | grep -Ev '_posix\.cpp$|_linux[^/]*\.cpp$'
        tree -name '*.cpp' | grep -v '^platform/' | xargs grep -lE 'Q_OS_WIN|_WIN32'
    } | sort -u
)
echo "== Windows halves: ${#files[@]} sources with $cxx"
printf '%s\n' "${files[@]}" | xargs -P2 -n1 "$cxx" "${flags[@]}"
