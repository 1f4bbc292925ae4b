#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test program in a private environment: its own HOME and XDG directories, its own
# session bus and no system bus, so no test reads or writes the user's settings or talks to the
# user's desktop or the machine's services.
# With --desktop the test also gets its own X server (Xvfb), a notification daemon (dunst) and a
# system tray host (trayer). With --wayland it gets a headless Wayland session instead (sway with
# Xwayland, a notification daemon, mako; the test starts the tray host, waybar, itself); a
# machine that cannot run the compositor skips the test with status 77. Without either, Qt runs
# on the offscreen platform.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
desktop=0
wayland=0
case ${1:-} in
--desktop) desktop=1 && shift ;;
--wayland) wayland=1 && shift ;;
esac

root=$(mktemp -d "${TMPDIR:-/tmp}/orvane-test.XXXXXX")
xvfb_pid=
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    ((wayland)) && stop_sway
    rm -rf "$root"
}
trap cleanup EXIT

export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data \
       XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime \
       ORVANE_TEST_ROOT=$root
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
         "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
# No test reaches the machine's system bus: a test that wants one starts its own.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$root/no-system-bus

if ((wayland)); then
    # shellcheck source=SCRIPTDIR/../scripts/lib/sway.sh
    source "$here/../scripts/lib/sway.sh"
    status=0
    start_sway "$here/wayland/sway.conf" || status=$?
    ((status == 0)) || exit "$status"
    # As a sway session's programs see it: Wayland first, Xwayland's display beside it.
    unset QT_QPA_PLATFORM
    export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
    if [[ -n $ORVANE_XWAYLAND_DISPLAY ]]; then
        export DISPLAY=$ORVANE_XWAYLAND_DISPLAY
    else
        unset DISPLAY
    fi
    dbus-run-session -- "$here/wayland-services.sh" "$@"
    exit
fi

if (( desktop == 0 )); then
    unset DISPLAY WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=offscreen
    dbus-run-session -- "$@"
    exit
fi

# shellcheck source=SCRIPTDIR/../scripts/lib/xvfb.sh
source "$here/../scripts/lib/xvfb.sh"
start_xvfb "$root"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

dbus-run-session -- "$here/desktop-services.sh" "$@"
