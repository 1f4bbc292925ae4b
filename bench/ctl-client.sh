#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What orvanectl costs a script or a panel: the real program on the simulated laptop on a private
# desktop, then in alternated rounds `orvanectl --status` from start to exit against
# `busctl --user get-property` of the same service (wall milliseconds, and each one's peak
# resident size), and the wake-ups a second of `orvanectl --status --json --follow` (its
# voluntary context switches, every thread) against dbus-monitor following the service's
# signals, in turns, with steady readings and with one fan that moves every second.
#
#   bench/ctl-client.sh [-c CLIENT] [-n ROUNDS] [-d SECONDS] [-p CPUS]
#
# -c the client (build/bench/bin/orvanectl, else build/ci/bin/orvanectl; the program beside
# it), -n the rounds of --status (21, at least 7; the streams take 7), -d each stream's length
# (10), -p (--cpus) run both sides on those cores. Started outside a private desktop, it runs itself through tests/run-test.sh --desktop.
# It only reports. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
client=$repo/build/bench/bin/orvanectl
[[ -x $client ]] || client=$repo/build/ci/bin/orvanectl
rounds=21
duration=10
bench_long_options "$@"
set -- "${bench_args[@]}"
while getopts c:n:d:p:h option; do
    case $option in
    c) client=$(realpath -m "$OPTARG") ;;
    n) rounds=$OPTARG ;;
    d) duration=$OPTARG ;;
    *) bench_common_option "$option" "${OPTARG:-}" ;;
    esac
done
shift $((OPTIND - 1))
(($# == 0)) || bench_usage 2
bench_check_rounds "$rounds"
if [[ -z ${DISPLAY:-} ]]; then
    exec "$repo/tests/run-test.sh" --desktop "$0" -c "$client" -n "$rounds" -d "$duration" \
        ${bench_cpus:+-p "$bench_cpus"}
fi
program=$(dirname "$client")/orvane
[[ -x $client && -x $program ]] || { echo "no $client and $program beside it" >&2; exit 2; }

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# PROFILE: the program on it, until its service answers.
start_program() {
    ORVANE_FIRMWARE=sim:$1 "${bench_pin[@]}" "$program" >"$work/out.log" 2>&1 &
    pid=$!
    bench_wait_for_service
}
stop_program() {
    kill "$pid"
    wait "$pid" || true
    pid=
}

# COMMAND...: "MILLISECONDS KILOBYTES" for one run, start to exit.
one_run() {
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/rss" "${bench_pin[@]}" "$@" >/dev/null
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" -v k="$(cat "$work/rss")" \
        'BEGIN { printf "%.3f %d\n", (e - s) * 1000, k }'
}

# SECONDS COMMAND...: wake-ups a second of a follower, from its threads' voluntary switches.
stream_wakeups() {
    local seconds=$1
    shift
    "${bench_pin[@]}" "$@" >"$work/stream" &
    local stream=$! before after
    sleep 1 # past the start and the first line
    switches() {
        cat /proc/"$stream"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'
    }
    before=$(switches)
    sleep "$seconds"
    after=$(switches)
    kill "$stream"
    wait "$stream" 2>/dev/null || true
    awk -v a="$before" -v b="$after" -v d="$seconds" 'BEGIN { printf "%.3f\n", (b - a) / d }'
}

follow=("$client" --status --json --follow)
# The bus's own follower of the same signals, for comparison.
monitor=(dbus-monitor --session "type='signal',sender='app.orvane.Orvane'")
# NAME: BENCH_MIN_ROUNDS streams of each follower in turns, their medians and the load.
compare_streams() {
    local load_before
    load_before=$(bench_loadavg)
    : >"$work/$1-client" && : >"$work/$1-monitor"
    for ((round = 0; round < BENCH_MIN_ROUNDS; round++)); do
        stream_wakeups "$duration" "${follow[@]}" >>"$work/$1-client"
        lines=$(wc -l <"$work/stream")
        stream_wakeups "$duration" "${monitor[@]}" >>"$work/$1-monitor"
    done
    bench_row "--follow, $1, wake-ups/s" "$(bench_median <"$work/$1-client")" \
        "$(bench_median <"$work/$1-monitor")"
    echo "   (the last stream of orvanectl printed $lines lines)"
    bench_rounds_load "$load_before" "$(bench_loadavg)"
}

bench_begin
echo "== client: $client; $rounds rounds; streams of $duration s"
start_program "$repo/tests/fixtures/steady-readings.json"
get_property=(busctl --user get-property app.orvane.Orvane /app/orvane/Orvane app.orvane.Orvane1
    Mode)
load_before=$(bench_loadavg)
: >"$work/client" && : >"$work/busctl"
for ((round = 0; round < rounds; round++)); do
    one_run "$client" --status >>"$work/client"
    one_run "${get_property[@]}" >>"$work/busctl"
done
printf '%-40s %-34s %-34s %s\n' "median of $rounds" "orvanectl" "busctl --user get-property" ratio
bench_row "--status, start to exit, ms" "$(cut -d' ' -f1 "$work/client" | bench_median)" \
    "$(cut -d' ' -f1 "$work/busctl" | bench_median)"
bench_row "  peak resident size, MB" \
    "$(cut -d' ' -f2 "$work/client" | awk '{ print $1 / 1024 }' | bench_median)" \
    "$(cut -d' ' -f2 "$work/busctl" | awk '{ print $1 / 1024 }' | bench_median)"
bench_rounds_load "$load_before" "$(bench_loadavg)"

printf '%-40s %-34s %-34s %s\n' "median of $BENCH_MIN_ROUNDS" "orvanectl" "dbus-monitor" ratio
compare_streams "steady readings"
stop_program

# The GPU fan a step every second, for as long as the streams last.
moving=$work/fan-moving.json
awk -v n=$(((duration + 3) * BENCH_MIN_ROUNDS * 2 + 10)) 'BEGIN {
    printf "{\"fans\": [{\"id\": 49, \"sensors\": [1], \"rpm\": 2000}, {\"id\": 50, \"sensors\": [6], \"rpm\": ["
    for (t = 0; t < n; t++) printf "%s[%d, %d]", t ? ", " : "", t, 2500 + (t % 2) * 100
    printf "]}], \"temperatures\": {\"1\": 55, \"6\": 61}}\n" }' >"$moving"
start_program "$moving"
compare_streams "one fan moving each second"
stop_program
bench_end
