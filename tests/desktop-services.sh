#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside a private session bus and X display: starts a notification daemon and a tray host,
# waits until the daemon owns its bus name, runs the test, then stops both.
set -uo pipefail

dunst >"$ORVANE_TEST_ROOT/dunst.log" 2>&1 &
dunst_pid=$!
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
       --transparent false >"$ORVANE_TEST_ROOT/trayer.log" 2>&1 &
trayer_pid=$!
# A test that needs a desktop without a tray, or a tray that comes later, stops this one.
export ORVANE_TEST_TRAYER_PID=$trayer_pid
trap 'kill $dunst_pid $trayer_pid 2>/dev/null; wait 2>/dev/null' EXIT

has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
        grep -q 'boolean true'
}
for _ in $(seq 1 200); do
    has_owner && break
    sleep 0.05
done
has_owner || { echo "notification daemon did not start" >&2; cat "$ORVANE_TEST_ROOT/dunst.log" >&2; exit 1; }

"$@"
