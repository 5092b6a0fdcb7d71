#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with. Idempotent and quiet when
# everything is present already.
set -euo pipefail
pkgs=(build-essential cmake pkg-config qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libhidapi-dev
      nlohmann-json3-dev libuchardet-dev libquazip1-qt5-dev libsodium-dev fonts-liberation fonts-noto-cjk xvfb
      device-tree-compiler xdg-utils clang-format minisign poppler-utils
      dpkg-dev help2man lintian desktop-file-utils appstream udev libpq-dev postgresql g++-mingw-w64-x86-64
      ninja-build lld chromium)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
