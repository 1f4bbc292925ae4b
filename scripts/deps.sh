#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every package that building, running and testing Orvane needs, from Debian's archive.
# Idempotent and quiet when everything is there; works as root and through sudo otherwise.
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib/packages.sh
source "$(dirname "$0")/lib/packages.sh"

packages=(
    # build
    cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
    nlohmann-json3-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev
    # tests against a real X desktop
    xvfb xdotool x11-xserver-utils x11-utils dbus dbus-x11 dunst libnotify-bin trayer
    desktop-file-utils libglib2.0-bin fonts-dejavu-core imagemagick
    # tests in a headless Wayland session, and Qt's Wayland platform for the program there
    sway xwayland waybar mako-notifier grim qt6-wayland
    # system services on a private bus
    python3-dbusmock
    # a laptop's sysfs, emulated
    umockdev libumockdev-dev
    # power-profiles-daemon: its client library, and the real daemon for the tests
    libsystemd-dev power-profiles-daemon
    # the Debian package: its dependencies, its checks
    dpkg-dev file lintian appstream man-db
)

install_missing_packages "${packages[@]}"
