#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A start in the tray (--minimized), natively on Wayland in a headless session with waybar as the
# tray host: the real program beside the plain Qt program of the same shape (bench/bare) in
# turns, ROUNDS rounds (at least 7). For each: when the tray host first asked the new item for
# its properties and when the answer came, in ms from exec (from a capture of the session bus);
# whether any of the graphics stack that a surface loads is mapped (/proc/PID/maps); and 2 s
# after the start VmRSS, RssAnon and Pss (/proc/PID/smaps_rollup). The load average is printed
# beside each round.
#
#   bench/tray-start-wayland.sh [-b BINARY] [-B BARE_BINARY] [-f FIRMWARE] [-n ROUNDS] [-p CPUS]
#
# -p (--cpus) both programs pinned to these cores (a taskset list). FIRMWARE is the program's
# ORVANE_FIRMWARE (default: tests/fixtures/steady-readings.json on the simulated laptop). Without
# a Wayland session it runs itself through tests/run-test.sh --wayland. It only reports. See
# bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
binary=$repo/build/ci/bin/orvane
bare=
firmware=sim:$repo/tests/fixtures/steady-readings.json
rounds=7
bench_long_options "$@"
set -- "${bench_args[@]}"
while getopts b:B:f:n:p:h option; do
    case $option in
    b) binary=$(realpath -m "$OPTARG") ;;
    B) bare=$(realpath -m "$OPTARG") ;;
    f) firmware=$OPTARG ;;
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
        -n "$rounds" ${bench_cpus:+-p "$bench_cpus"}
fi

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=bench/tray-host.sh
source "$here/tray-host.sh"
start_tray_host
hosts=$(host_connections)
# The graphics stack's libraries that a surface loads (see tests/tst_tray_wayland.cpp): the
# dispatch libraries Qt's GUI library links are mapped by every Qt program and not counted.
graphics() {
    { grep -oE '/[^ ]*(libEGL_|libGLX_|/dri/|libgbm|libglapi|libLLVM|wayland-egl|libQt6OpenGL)[^ ]*' \
        "/proc/$1/maps" || true; } | sort -u | wc -l
}
# NAME PROGRAM...: one start in the tray; appends "ASKED_MS GOT_MS RSS_KB ANON_KB PSS_KB GRAPHICS"
# to $work/NAME.
measure() {
    local name=$1
    shift
    dbus-monitor --session --pcap >"$work/capture.pcap" 2>/dev/null &
    local monitor=$!
    pids+=("$monitor")
    sleep 0.5 # the monitor's own registration is over
    local t0=$EPOCHREALTIME
    QT_QPA_PLATFORM=wayland ORVANE_FIRMWARE=$firmware "${bench_pin[@]}" "$@" --minimized \
        >"$work/program.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    wait_for item_up
    sleep 2
    local memory
    memory=$(awk '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } END { print r, a }' "/proc/$pid/status")
    memory="$memory $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")"
    local drawn
    drawn=$(graphics "$pid")
    kill "$monitor"
    wait "$monitor" 2>/dev/null || true
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    wait_for item_gone
    # shellcheck disable=SC2086 # one argument per connection name
    read -r asked got < <(python3 "$here/tray-asked.py" "$work/capture.pcap" $hosts)
    awk -v t0="$t0" -v a="$asked" -v g="$got" -v m="$memory" -v d="$drawn" \
        'BEGIN { printf "%.1f %.1f %s %s\n", (a - t0) * 1000, (g - t0) * 1000, m, d }' >>"$work/$name"
}
bench_begin
echo "== firmware $firmware, $rounds rounds in turns, started with --minimized"
echo "== program: $binary"
echo "== bare: $bare"
# One discarded start of each: the page cache, the settings file.
measure discarded "$binary"
measure discarded "$bare"
for ((round = 1; round <= rounds; round++)); do
    measure program "$binary"
    measure bare "$bare"
    echo "  round $round: program $(tail -n 1 "$work/program"), bare $(tail -n 1 "$work/bare")," \
        "load average $(bench_loadavg)"
done
printf '%-34s %-34s %-34s %s\n' "median of $rounds" program bare ratio
for row in "host asked for the item (ms):1" "host got its answer (ms):2" "VmRSS 2 s in (kB):3" \
    "RssAnon 2 s in (kB):4" "Pss 2 s in (kB):5" "graphics libraries mapped:6"; do
    mine=$(cut -d' ' -f"${row##*:}" "$work/program" | bench_median)
    theirs=$(cut -d' ' -f"${row##*:}" "$work/bare" | bench_median)
    printf '%-34s %-34s %-34s %s\n' "${row%:*}" "$mine" "$theirs" "$(bench_ratio "$mine" "$theirs")"
done
bench_end
