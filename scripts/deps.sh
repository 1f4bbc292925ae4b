#!/usr/bin/env bash
# Installs every package that building, running and testing Orvane needs, from Debian's archive.
# Idempotent and quiet when everything is there; works as root and through sudo otherwise.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
    nlohmann-json3-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev
    # tests against a real X desktop
    xvfb xdotool x11-xserver-utils x11-utils dbus dbus-x11 dunst libnotify-bin trayer
    desktop-file-utils libglib2.0-bin fonts-dejavu-core imagemagick
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
(( ${#missing[@]} == 0 )) && exit 0

if (( EUID == 0 )); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "deps.sh: missing packages (${missing[*]}) and no sudo to install them" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
