#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside a private session bus and Wayland session: starts the notification daemon (mako), waits
# until it owns its bus name, runs the test, then stops it. The tray host (waybar) is the
# test's to start and stop, so a test can start the program before it; its files are exported.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export ORVANE_WAYBAR_CONFIG=$here/wayland/waybar.json ORVANE_WAYBAR_STYLE=$here/wayland/waybar.css

mako >"$ORVANE_TEST_ROOT/mako.log" 2>&1 &
mako_pid=$!
trap 'kill $mako_pid 2>/dev/null; wait 2>/dev/null' EXIT

has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
        grep -q 'boolean true'
}
for _ in $(seq 1 200); do
    has_owner && break
    kill -0 "$mako_pid" 2>/dev/null || break
    sleep 0.05
done
has_owner || { echo "notification daemon did not start" >&2; cat "$ORVANE_TEST_ROOT/mako.log" >&2; exit 1; }

"$@"
