#!/bin/sh
# Renders the icon sources of this folder into the files shipped one folder up (res/image).
# Only needed to change an icon, never to build or test the program: the output is committed.
# Needs rsvg-convert (Debian 12: apt-get install librsvg2-bin, 2.54) and python3.
#
#   make_icons.sh           rewrite every shipped file
#   make_icons.sh --check   render into a temporary folder and fail when a shipped file differs
#
# NAME.svg gives NAME.ico (corvane.svg gives corvane.png at its own size). A file NAME-SIZE.svg, when
# present, replaces NAME.svg at that one size, for drawings that need their own pixel grid when small.
set -eu

src=$(cd "$(dirname "$0")" && pwd)
dest=$(dirname "$src")
check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
out=$dest
[ "$check" = 1 ] && out=$work/out && mkdir "$out"

# The first size is the picture QPixmap and QImage give for the file: 32 px reduces cleanly to 16 px and
# serves doubled screens; the logo also fills the About box, so it leads with 64 px.
sizes_for() {
    case "$1" in
        logo) echo "64 16 24 32 48 256" ;;
        *) echo "32 16 24 48 64 256" ;;
    esac
}

made=0
for svg in "$src"/*.svg; do
    name=$(basename "$svg" .svg)
    case "$name" in *-[0-9]*) continue ;; esac # size-specific variant, used below
    made=$((made + 1))
    if [ "$name" = corvane ]; then
        rsvg-convert -f png -o "$work/$name.png" "$svg"
        python3 "$src/pack_ico.py" png "$out/$name.png" "$work/$name.png"
        continue
    fi
    pngs=""
    for s in $(sizes_for "$name"); do
        from=$svg
        [ -f "$src/$name-$s.svg" ] && from=$src/$name-$s.svg
        rsvg-convert -f png -w "$s" -h "$s" -o "$work/$name-$s.png" "$from"
        pngs="$pngs $work/$name-$s.png"
    done
    # shellcheck disable=SC2086 # the list holds plain temporary paths
    python3 "$src/pack_ico.py" ico "$out/$name.ico" $pngs
done

if [ "$check" = 1 ]; then
    status=0
    for f in "$out"/*; do
        b=$(basename "$f")
        if ! cmp -s "$f" "$dest/$b"; then
            echo "differs: $b" >&2
            status=1
        fi
    done
    [ "$status" = 0 ] && echo "all $made files match"
    exit "$status"
fi
echo "wrote $made files to $dest"
