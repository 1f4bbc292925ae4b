#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Orvane needs from Debian's archive, one shown line per package set, as root or
# through sudo; quiet when everything is there.
#   deps.sh            building, running and testing (scripts/test.sh); the system services
#                      that tests run are unpacked into build/test-services/, never installed
#   deps.sh --run      only building and running (scripts/run.sh)
#   deps.sh --package  building, running and making the Debian package (scripts/package.sh)
# With --list it prints the sets ("LABEL: PACKAGES") and installs nothing; --tests --list prints
# only what the tests add (tests/setup-check.sh compares the two).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/lib/packages.sh
source "$here/lib/packages.sh"

scope="test"
list=0
usage() { echo "usage: deps.sh [--run | --package] [--list] | deps.sh --tests --list"; }
for argument in "$@"; do
    case $argument in
    --run) scope=run ;;
    --package) scope=package ;;
    --tests) scope=tests ;;
    --list) list=1 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done

# LABEL: PACKAGES, a set a line.
run_sets=(
    "build tools: cmake ninja-build g++ pkg-config"
    "Qt and the libraries Orvane links: qt6-base-dev qt6-base-dev-tools libgl-dev nlohmann-json3-dev libxcb1-dev libxcb-xkb-dev libsystemd-dev"
    "Qt's Wayland platform, for a Wayland session: qt6-wayland"
)
package_sets=(
    "the Debian package's tools: dpkg-dev file"
)
# dbus-daemon and dbus-bin, not dbus: the tests start their own buses, and dbus would bring the
# machine's system bus.
test_sets=(
    "tests on an X desktop: xvfb xdotool x11-xserver-utils x11-utils dbus-daemon dbus-bin dbus-x11 dunst libnotify-bin trayer desktop-file-utils libglib2.0-bin fonts-dejavu-core imagemagick libxcb-keysyms1-dev"
    "tests in a headless Wayland session (sway is unpacked, below): xwayland waybar mako-notifier grim"
    "stand-ins for system services on a private bus: python3-dbusmock"
    "a laptop's sysfs, emulated: umockdev libumockdev-dev"
    "the Debian package's checks: lintian appstream man-db"
)
# Unpacked into build/test-services/PACKAGE/root for the tests, never installed: the system
# service power-profiles-daemon, and sway, whose package needs polkitd, a system service that a
# headless test session does not use. Their dependencies are installed, but for these services.
unpacked=(power-profiles-daemon sway)
services=(power-profiles-daemon polkitd upower)

sets=("${run_sets[@]}")
[[ $scope == run ]] || sets+=("${package_sets[@]}")
[[ $scope != test ]] || sets+=("${test_sets[@]}")

[[ $scope != tests ]] || sets=("${test_sets[@]}")

if ((list)); then
    printf '%s\n' "${sets[@]}"
    [[ $scope != test* ]] || echo "unpacked for the tests, not installed: ${unpacked[*]}"
    exit 0
fi
[[ $scope != tests ]] || { echo "--tests only lists: deps.sh --tests --list" >&2; exit 2; }

# install_sets SET...
install_sets() {
    local set
    for set; do
        # shellcheck disable=SC2086 # the set's packages are words
        install_missing_packages "${set%%: *}" ${set#*: }
    done
}

install_sets "${run_sets[@]}"
[[ $scope == run ]] || install_sets "${package_sets[@]}"
[[ $scope == test ]] || exit 0
install_sets "${test_sets[@]}"
services_folder=$(cd "$here/.." && pwd)/build/test-services
for package in "${unpacked[@]}"; do
    unpack_packages "$services_folder/$package" "$package"
    # shellcheck disable=SC2046
    install_missing_packages "what the unpacked $package needs" \
        $(package_dependencies "$package" | grep -vxF -f <(printf '%s\n' "${services[@]}" "${unpacked[@]}"))
done
