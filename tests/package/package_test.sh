#!/usr/bin/env bash
# Builds the Debian package from this build's outputs, unpacks it into a temporary root and runs both
# installed programs from there: the window through the menu's launcher (it must reach its main window,
# end cleanly on SIGTERM and write its settings into the configuration folder it was started in) and the
# command line. Exit 77 (skipped) where the Debian package tools are missing.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)

for tool in dpkg-deb dpkg-shlibdeps cpack; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (Debian's dpkg-dev and cmake build the package; scripts/setup.sh installs them)"
        exit 77
    fi
done

work=$(mktemp -d)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# gzip: the same contents as the released package, made faster.
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1 || true)
[ -f "$deb" ] || fail "no package in $work/out"
echo "package: $(basename "$deb")"

# The control record: the libraries' packages found by dpkg-shlibdeps.
control=$(dpkg-deb -f "$deb")
echo "$control" | grep -q '^Package: vemo52x-toolbox$' || fail "package name: $control"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt5widgets5 libqt5serialport5 libhidapi-hidraw0 libc6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
inst=$root/usr/lib/vemo52xToolBox
for f in "$inst/vemo52xToolBox" "$inst/vemo52x" "$inst/vemo52xToolBox-menu" \
         "$inst/vemo52xToolBox.install" "$inst/vemo52xToolBox.package" \
         "$inst/res/file/vemo52x_list.json" "$inst/res/file/vemo52x_pack.json" \
         "$inst/res/file/vemo52x_pin_define.json" "$inst/res/image/logo.ico" \
         "$inst/res/file/vemo52x tool box user's guide.pdf" \
         "$root/usr/share/applications/com.vemo52x.ToolBox.desktop" \
         "$root/usr/share/metainfo/com.vemo52x.ToolBox.metainfo.xml" \
         "$root/usr/share/icons/hicolor/64x64/apps/vemo52xToolBox.png" \
         "$root/usr/share/icons/hicolor/scalable/apps/vemo52xToolBox.svg" \
         "$root/usr/share/man/man1/vemo52x.1.gz" \
         "$root/usr/share/man/man1/vemo52xToolBox.1.gz" \
         "$root/usr/share/doc/vemo52x-toolbox/copyright" "$root/usr/share/doc/vemo52x-toolbox/changelog.gz" \
         "$root/usr/lib/udev/rules.d/60-vemo52x.rules"; do
    [ -e "$f" ] || fail "missing in the package: ${f#"$root"}"
done
ls "$inst/res/file/"*.pdf | grep -q -v "user's guide" || fail "the Chinese user guide is missing"
[ ! -e "$inst/res/image/src" ] || fail "icon sources shipped"
for prog in vemo52xToolBox vemo52x; do
    [ "$(readlink "$root/usr/bin/$prog")" = "../lib/vemo52xToolBox/$prog" ] || fail "/usr/bin/$prog is no link to the program"
done
grep -q '^Exec=/usr/lib/vemo52xToolBox/vemo52xToolBox-menu$' "$root/usr/share/applications/com.vemo52x.ToolBox.desktop" ||
    fail "the menu entry does not start the launcher"
zcat "$root/usr/share/man/man1/vemo52x.1.gz" | grep -q -- 'devices' || fail "the man page does not describe the commands"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/com.vemo52x.ToolBox.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/com.vemo52x.ToolBox.metainfo.xml" || fail "appstreamcli validate"
fi
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$root/usr/lib/udev/rules.d/60-vemo52x.rules" || fail "udevadm verify"
fi

# The command line, through its /usr/bin link.
version=$("$root/usr/bin/vemo52x" --version) || fail "vemo52x --version failed"
echo "$version" | head -n 1 | grep -Eq '^vemo52x [0-9]+\.[0-9]+\.[0-9]+' || fail "vemo52x --version: $version"
devices=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/vemo52x" devices --simulate) || fail "vemo52x devices --simulate failed"
echo "$devices"
echo "$devices" | grep -qi 'c081' || fail "vemo52x devices --simulate lists no boot loader"

# The window, started as the menu starts it, in a configuration folder that does not exist yet.
config=$work/config
home=$work/home
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=offscreen VEMO52X_UPDATE_HOST=127.0.0.1 \
    "$inst/vemo52xToolBox-menu" --simulate >"$work/app.log" 2>&1 &
app_pid=$!
# The start-up load is short; a close before it ends writes no settings, which the check below catches.
sleep 5
kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; fail "the program ended by itself"; }
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || { cat "$work/app.log"; fail "the program ended with status $status on SIGTERM"; }
settings=$config/vemo52xToolBox/vemo52xToolBox.temp
[ -s "$settings" ] || { cat "$work/app.log"; fail "no settings written to $settings"; }
grep -q '"fun_face"' "$settings" || fail "settings incomplete: $(cat "$settings")"
[ ! -e "$home/vemo52xToolBox.temp" ] || fail "the program wrote its settings into the home folder"
[ ! -e "$inst/vemo52xToolBox.temp" ] || fail "the program wrote into its installation folder"
# A plain installation is an installation folder too, but not the package manager's.
plain=$work/plain
cmake --install "$build" --prefix "$plain" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
[ -f "$plain/lib/vemo52xToolBox/vemo52xToolBox.install" ] || fail "cmake --install placed no installation marker"
[ ! -e "$plain/lib/vemo52xToolBox/vemo52xToolBox.package" ] || fail "cmake --install placed the package's marker"
grep -q "^Exec=$plain/lib/vemo52xToolBox/vemo52xToolBox-menu\$" "$plain/share/applications/com.vemo52x.ToolBox.desktop" ||
    fail "the menu entry of a plain installation does not name its launcher"
echo "PASS"
