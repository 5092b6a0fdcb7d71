#!/bin/sh
# Started by the desktop entry. The program keeps its settings in its working folder, so a start from
# the menu runs in the user's configuration folder rather than in the home folder's top.
set -e
dir="${XDG_CONFIG_HOME:-$HOME/.config}/vemo52xToolBox"
mkdir -p "$dir"
cd "$dir"
exec "$(dirname "$(readlink -f "$0")")/vemo52xToolBox" "$@"
