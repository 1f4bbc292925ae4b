#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the tray icon costs on the session bus: the real program, natively on Wayland in a
# headless session, with waybar as its tray host; every message on the private session bus
# over an interval once the item is registered, summed by kind.
#
#   bench/tray-traffic.sh [-b BINARY] [-f FIRMWARE] [-i SECONDS]
#
# FIRMWARE is the value of ORVANE_FIRMWARE (default: the steady readings of
# tests/fixtures/steady-readings.json). Without a Wayland session it runs itself through
# tests/run-test.sh --wayland. It only reports. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
binary=$repo/build/ci/bin/orvane
firmware=sim:$repo/tests/fixtures/steady-readings.json
interval=10
while getopts b:f:i:h option; do
    case $option in
    b) binary=$(realpath -m "$OPTARG") ;;
    f) firmware=$OPTARG ;;
    i) interval=$OPTARG ;;
    *) sed -n '7p' "$0" | sed 's/^# *//' >&2 && exit 2 ;;
    esac
done
if [[ -z ${SWAYSOCK:-} ]]; then
    exec "$repo/tests/run-test.sh" --wayland "$0" -b "$binary" -f "$firmware" -i "$interval"
fi

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
watcher_property() {
    gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
        -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}
wait_for() { # CONDITION...: up to 15 s
    local _
    for _ in $(seq 1 300); do
        "$@" && return 0
        sleep 0.05
    done
    echo "timed out waiting for: $*" >&2
    return 1
}
host_up() { watcher_property IsStatusNotifierHostRegistered | grep -q true; }
item_up() { watcher_property RegisteredStatusNotifierItems | grep -q StatusNotifierItem; }

NO_AT_BRIDGE=1 waybar -c "$ORVANE_WAYBAR_CONFIG" -s "$ORVANE_WAYBAR_STYLE" >"$work/waybar.log" 2>&1 &
pids+=($!)
wait_for host_up
QT_QPA_PLATFORM=wayland ORVANE_FIRMWARE=$firmware "$binary" --minimized >"$work/orvane.log" 2>&1 &
pids+=($!)
wait_for item_up
# The start's own messages (registration, the host's first reads) are over by the next tick.
sleep 2
timeout "$interval" dbus-monitor --session --pcap >"$work/capture.pcap" 2>/dev/null || true
echo "firmware $firmware, $interval s, binary $binary"
python3 "$here/tray-traffic.py" "$work/capture.pcap" "$interval"
