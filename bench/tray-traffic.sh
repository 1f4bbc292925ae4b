#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the tray icon costs on the session bus: the real program, natively on Wayland in a
# headless session, with waybar as its tray host; every message on the private session bus
# over an interval once the item is registered, summed by kind, the tray host's apart from the
# rest of the bus; in turns with the plain Qt program of the same shape (bench/bare) with the
# same readings, ROUNDS rounds (at least 7).
#
#   bench/tray-traffic.sh [-b BINARY] [-B BARE_BINARY] [-m | -f FIRMWARE] [-i SECONDS]
#                         [-n ROUNDS] [-p CPUS]
#
# -b the program (build/ci/bin/orvane), -B the bare one (orvane-bare beside it), -i each
# capture (10 s), -n the rounds (7, at least 7), -p (--cpus) both programs pinned to these cores
# (a taskset list). -m: the steady readings, but the GPU fan's speed rises by 17 RPM every second. FIRMWARE is
# the value of ORVANE_FIRMWARE (default: the steady readings of
# tests/fixtures/steady-readings.json); the bare program then shows the steady ones. Without a
# Wayland session it runs itself through tests/run-test.sh --wayland. It only reports. See
# bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
binary=$repo/build/ci/bin/orvane
bare=
firmware=sim:$repo/tests/fixtures/steady-readings.json
moving=
interval=10
rounds=7
bench_long_options "$@"
set -- "${bench_args[@]}"
while getopts b:B:f:mi:n:p:h option; do
    case $option in
    b) binary=$(realpath -m "$OPTARG") ;;
    B) bare=$(realpath -m "$OPTARG") ;;
    f) firmware=$OPTARG ;;
    m) moving=1 ;;
    i) interval=$OPTARG ;;
    n) rounds=$OPTARG ;;
    *) bench_common_option "$option" "${OPTARG:-}" ;;
    esac
done
shift $((OPTIND - 1))
(($# == 0)) || bench_usage 2
bench_check_rounds "$rounds"
[[ -n $bare ]] || bare=$(dirname "$binary")/orvane-bare
if [[ -z ${SWAYSOCK:-} ]]; then
    exec "$repo/tests/run-test.sh" --wayland "$0" -b "$binary" -B "$bare" -f "$firmware" \
        ${moving:+-m} -i "$interval" -n "$rounds" ${bench_cpus:+-p "$bench_cpus"}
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
# shellcheck source=bench/tray-host.sh
source "$here/tray-host.sh"
start_tray_host
# NAME PROGRAM ARGUMENTS...: runs it in the tray, captures the interval, appends the sums'
# first line to $work/NAME.sums and keeps the whole of them in $work/NAME.last, ends it.
measure() {
    local name=$1
    shift
    QT_QPA_PLATFORM=wayland ORVANE_FIRMWARE=$firmware "${bench_pin[@]}" "$@" --minimized \
        >"$work/program.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    wait_for item_up
    # The start's own messages (registration, the host's first reads) are over by the next tick.
    sleep 2
    timeout "$interval" dbus-monitor --session --pcap >"$work/capture.pcap" 2>/dev/null || true
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    wait_for item_gone
    # shellcheck disable=SC2046 # one argument per connection name
    python3 "$here/tray-traffic.py" "$work/capture.pcap" "$interval" $(host_connections) \
        >"$work/$name.last"
    head -n 1 "$work/$name.last" >>"$work/$name.sums"
}
bench_begin
echo "== firmware $firmware${moving:+ (GPU fan +17 RPM/s)}, $rounds rounds of $interval s in turns"
echo "== program: $binary"
echo "== bare: $bare"
load_before=$(bench_loadavg)
for ((round = 1; round <= rounds; round++)); do
    measure program "$binary"
    measure bare "$bare" ${moving:+--moving-fan}
done
load_after=$(bench_loadavg)
printf '%-40s %-34s %-34s %s\n' "median of $rounds" program bare ratio
for row in "tray host, bytes/s:1" "tray host, messages/s:2" "rest of the bus, bytes/s:3" \
    "rest of the bus, messages/s:4"; do
    bench_row "${row%:*}" "$(cut -d' ' -f"${row##*:}" "$work/program.sums" | bench_median)" \
        "$(cut -d' ' -f"${row##*:}" "$work/bare.sums" | bench_median)"
done
bench_rounds_load "$load_before" "$load_after"
for name in program bare; do
    echo "-- $name, last round, by kind:"
    tail -n +2 "$work/$name.last"
done
bench_end
