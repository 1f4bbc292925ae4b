#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the tray icon costs on the session bus: the real program, natively on Wayland in a
# headless session, with waybar as its tray host; every message on the private session bus
# over an interval once the item is registered, summed by kind; then the same for the plain Qt
# program of the same shape (bench/bare) with the same readings.
#
#   bench/tray-traffic.sh [-b BINARY] [-B BARE_BINARY] [-m | -f FIRMWARE] [-i SECONDS]
#
# -m: the steady readings, but the GPU fan's speed rises by 17 RPM every second. FIRMWARE is
# the value of ORVANE_FIRMWARE (default: the steady readings of
# tests/fixtures/steady-readings.json); the bare program then shows the steady ones. Without a
# Wayland session it runs itself through tests/run-test.sh --wayland. It only reports. See
# bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
binary=$repo/build/ci/bin/orvane
bare=
firmware=sim:$repo/tests/fixtures/steady-readings.json
moving=
interval=10
while getopts b:B:f:mi:h option; do
    case $option in
    b) binary=$(realpath -m "$OPTARG") ;;
    B) bare=$(realpath -m "$OPTARG") ;;
    f) firmware=$OPTARG ;;
    m) moving=1 ;;
    i) interval=$OPTARG ;;
    *) sed -n '8p' "$0" | sed 's/^# *//' >&2 && exit 2 ;;
    esac
done
[[ -n $bare ]] || bare=$(dirname "$binary")/orvane-bare
if [[ -z ${SWAYSOCK:-} ]]; then
    exec "$repo/tests/run-test.sh" --wayland "$0" -b "$binary" -B "$bare" -f "$firmware" \
        ${moving:+-m} -i "$interval"
fi

work=$(mktemp -d)
if [[ -n $moving ]]; then
    # The steady readings with fan 49 (the GPU's) rising by 17 RPM a second for ten minutes.
    firmware=sim:$work/moving-fan.json
    python3 - "$repo/tests/fixtures/steady-readings.json" >"$work/moving-fan.json" <<'PYTHON'
import json, sys
profile = json.load(open(sys.argv[1]))
for fan in profile['fans']:
    if fan['id'] == 49:
        fan['rpm'] = [[t, fan['rpm'] + 17 * t] for t in range(600)]
print(json.dumps(profile))
PYTHON
fi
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
item_gone() { ! item_up; }

NO_AT_BRIDGE=1 waybar -c "$ORVANE_WAYBAR_CONFIG" -s "$ORVANE_WAYBAR_STYLE" >"$work/waybar.log" 2>&1 &
pids+=($!)
wait_for host_up
# PROGRAM ARGUMENTS...: runs it in the tray, captures the interval, prints the sums, ends it.
measure() {
    QT_QPA_PLATFORM=wayland ORVANE_FIRMWARE=$firmware "$@" --minimized >"$work/program.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    wait_for item_up
    # The start's own messages (registration, the host's first reads) are over by the next tick.
    sleep 2
    timeout "$interval" dbus-monitor --session --pcap >"$work/capture.pcap" 2>/dev/null || true
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    wait_for item_gone
    python3 "$here/tray-traffic.py" "$work/capture.pcap" "$interval"
}
echo "firmware $firmware${moving:+ (GPU fan +17 RPM/s)}, $interval s"
echo "== program: $binary"
measure "$binary" | tee "$work/program.sums"
echo "== bare: $bare"
measure "$bare" ${moving:+--moving-fan} | tee "$work/bare.sums"
awk 'FNR == 1 { v[++n] = $1 } END {
    if (v[2] > 0) printf "== bytes/s, program / bare: %.2fx\n", v[1] / v[2]
    else printf "== bytes/s: program %s, bare 0\n", v[1] }' "$work/program.sums" "$work/bare.sums"
