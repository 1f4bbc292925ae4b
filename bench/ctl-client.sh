#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What orvanectl costs a script or a panel: the real program on the simulated laptop on a private
# desktop, then in alternated rounds `orvanectl --status` from start to exit against
# `busctl --user get-property` of the same service (wall milliseconds, and each one's peak
# resident size), and the wake-ups a second of `orvanectl --status --json --follow` (its
# voluntary context switches, every thread) with steady readings and with one fan that moves
# every second.
#
#   bench/ctl-client.sh [-c CLIENT] [-r ROUNDS] [-d SECONDS] [-p CPUS]
#
# -c the client (build/bench/bin/orvanectl, else build/ci/bin/orvanectl; the program beside
# it), -r the rounds (21, at least 7), -d each stream's length (10), -p run both sides on those
# cores. Started outside a private desktop, it runs itself through tests/run-test.sh --desktop.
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
pin=
while getopts c:r:d:p:h option; do
    case $option in
    c) client=$(realpath -m "$OPTARG") ;;
    r) rounds=$OPTARG ;;
    d) duration=$OPTARG ;;
    p) pin=$OPTARG ;;
    *) sed -n '11p' "$0" | sed 's/^# *//' >&2 && exit 2 ;;
    esac
done
bench_check_rounds "$rounds"
if [[ -z ${DISPLAY:-} ]]; then
    exec "$repo/tests/run-test.sh" --desktop "$0" -c "$client" -r "$rounds" -d "$duration" \
        ${pin:+-p "$pin"}
fi
[[ -n $pin ]] && bench_pin_to "$pin"
program=$(dirname "$client")/orvane
[[ -x $client && -x $program ]] || { echo "no $client and $program beside it" >&2; exit 2; }

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# PROFILE: the program on it, until its service answers.
start_program() {
    ORVANE_FIRMWARE=sim:$1 "${bench_pin[@]}" "$program" >"$work/out.log" 2>&1 &
    pid=$!
    for _ in $(seq 150); do
        busctl --user get-property app.orvane.Orvane /app/orvane/Orvane app.orvane.Orvane1 \
            Mode >/dev/null 2>&1 && return
        sleep 0.1
    done
    echo "the program's service did not come up" >&2
    exit 1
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

# SECONDS: wake-ups a second of the JSON stream, from its threads' voluntary switches.
stream_wakeups() {
    "${bench_pin[@]}" "$client" --status --json --follow >"$work/stream" &
    local stream=$! before after
    sleep 1 # past the start and the first line
    switches() {
        cat /proc/"$stream"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'
    }
    before=$(switches)
    sleep "$1"
    after=$(switches)
    kill "$stream"
    wait "$stream" 2>/dev/null || true
    awk -v a="$before" -v b="$after" -v d="$1" 'BEGIN { printf "%.3f\n", (b - a) / d }'
}

bench_begin
echo "== client: $client; $rounds rounds; streams of $duration s"
start_program "$repo/tests/fixtures/steady-readings.json"
get_property=(busctl --user get-property app.orvane.Orvane /app/orvane/Orvane app.orvane.Orvane1
    Mode)
: >"$work/client" && : >"$work/busctl"
for ((round = 0; round < rounds; round++)); do
    one_run "$client" --status >>"$work/client"
    one_run "${get_property[@]}" >>"$work/busctl"
done
client_ms=$(cut -d' ' -f1 "$work/client" | bench_median)
busctl_ms=$(cut -d' ' -f1 "$work/busctl" | bench_median)
echo "orvanectl --status, ms:          $client_ms"
echo "busctl --user get-property, ms:  $busctl_ms  (orvanectl $(bench_ratio "$client_ms" "$busctl_ms"))"
client_kb=$(cut -d' ' -f2 "$work/client" | awk '{ print $1 / 1024 }' | bench_median)
busctl_kb=$(cut -d' ' -f2 "$work/busctl" | awk '{ print $1 / 1024 }' | bench_median)
echo "peak resident size, MB:          orvanectl $client_kb; busctl $busctl_kb"

: >"$work/steady"
for ((round = 0; round < BENCH_MIN_ROUNDS; round++)); do
    stream_wakeups "$duration" >>"$work/steady"
done
echo "--follow, steady readings, wake-ups/s:     $(bench_median <"$work/steady")"
stop_program

# The GPU fan a step every second, for as long as the streams last.
moving=$work/fan-moving.json
awk -v n=$(((duration + 3) * BENCH_MIN_ROUNDS + 10)) 'BEGIN {
    printf "{\"fans\": [{\"id\": 49, \"sensors\": [1], \"rpm\": 2000}, {\"id\": 50, \"sensors\": [6], \"rpm\": ["
    for (t = 0; t < n; t++) printf "%s[%d, %d]", t ? ", " : "", t, 2500 + (t % 2) * 100
    printf "]}], \"temperatures\": {\"1\": 55, \"6\": 61}}\n" }' >"$moving"
start_program "$moving"
: >"$work/moving"
for ((round = 0; round < BENCH_MIN_ROUNDS; round++)); do
    stream_wakeups "$duration" >>"$work/moving"
done
echo "--follow, one fan moving each second, wake-ups/s: $(bench_median <"$work/moving")"
lines=$(wc -l <"$work/stream")
echo "   (the last stream printed $lines lines)"
stop_program
bench_end
