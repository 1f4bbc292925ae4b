#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a full day of history costs the running program: its resident size (VmRSS) on the
# simulated laptop's steady readings once settled, started with a full day in history.txt (1440
# minutes and the 1000 events kept, in the file's own format, ending a minute ago), in turns with
# the same program with the history switched off (app/history/keep false) and no file; then its
# resident size once more after one `orvane --history --csv` (the whole day's CSV made, sent over
# the session bus and let go), which also shows that the day's minutes were taken in.
#
#   bench/history-memory.sh [-b BINARY] [-r ROUNDS] [-p CPUS]
#
# -b the program (build/bench/bin/orvane, else build/ci/bin/orvane), -r the rounds of each (7,
# at least 7), -p (--cpus) the program pinned to these cores. Started outside a private desktop,
# it runs itself through tests/run-test.sh --desktop. It only reports. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
binary=$repo/build/bench/bin/orvane
[[ -x $binary ]] || binary=$repo/build/ci/bin/orvane
rounds=7
bench_long_options "$@"
set -- "${bench_args[@]}"
while getopts b:r:p:h option; do
    case $option in
    b) binary=$(realpath -m "$OPTARG") ;;
    r) rounds=$OPTARG ;;
    *) bench_common_option "$option" "${OPTARG:-}" ;;
    esac
done
shift $((OPTIND - 1))
(($# == 0)) || bench_usage 2
bench_check_rounds "$rounds"
if [[ -z ${DISPLAY:-} ]]; then
    exec "$repo/tests/run-test.sh" --desktop "$0" -b "$binary" -r "$rounds" \
        ${bench_cpus:+-p "$bench_cpus"}
fi

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

# A full day in the file's format: the minutes up to the one before now, every reading present,
# and the events kept, the last a minute ago.
fullDay() {
    awk -v now="$(date +%s)" 'BEGIN {
        last = int(now / 60) - 1
        print "orvane-history 1"
        for (m = last - 1439; m <= last; ++m)
            printf "minute %d 60 custom 40 60 %d %d.5 %d %d %d %d %d %d.5 %d %d %d %d\n", m,
                55 + m % 20, 60 + m % 20, 70 + m % 20, 2900, 3000 + m % 100, 3200,
                45 + m % 30, 50 + m % 30, 60 + m % 30, 2400, 2500 + m % 90, 2700
        for (e = 0; e < 1000; ++e)
            printf "event %d mode %s power-source\n", (last - 999 + e) * 60000,
                e % 2 ? "g-mode" : "balanced"
    }'
}

# day|off: one round; appends "SETTLED AFTER_THE_CSV" (VmRSS, kB) to $work/KIND.
round() {
    local home=$work/home
    rm -rf "$home"
    mkdir -p "$home/state/orvane" "$home/config/orvane.app"
    chmod 700 "$home/state/orvane"
    if [[ $1 == day ]]; then
        fullDay >"$home/state/orvane/history.txt"
        chmod 600 "$home/state/orvane/history.txt"
    else
        printf '[app]\nhistory\\keep=false\n' >"$home/config/orvane.app/DOVO.conf"
    fi
    XDG_STATE_HOME=$home/state XDG_CONFIG_HOME=$home/config \
        ORVANE_FIRMWARE=sim:$repo/tests/fixtures/steady-readings.json "${bench_pin[@]}" \
        "$binary" >"$work/out.log" 2>&1 &
    pid=$!
    bench_wait_for_service
    sleep 3
    local settled minutes
    settled=$(rss)
    minutes=$("$binary" --history --csv | grep -c ',minute,' || true)
    if [[ $1 == day ]] && ((minutes < 1430)); then
        echo "the day was not taken in ($minutes minutes shown)" >&2
        cat "$work/out.log" >&2
        exit 1
    fi
    sleep 1
    echo "$settled $(rss)" >>"$work/$1"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
}

bench_begin
echo "== program: $binary"
load_before=$(bench_loadavg)
: >"$work/day" && : >"$work/off"
for ((r = 0; r < rounds; r++)); do
    round day
    round off
done
printf '%-40s %-34s %-34s %s\n' "median of $rounds" "a full day kept" "history off" ratio
column() { awk -v f="$1" '{ print $f }' "$work/$2" | bench_median; }
bench_row "VmRSS settled (kB)" "$(column 1 day)" "$(column 1 off)"
bench_row "VmRSS after --history --csv (kB)" "$(column 2 day)" "$(column 2 off)"
paste "$work/day" "$work/off" | awk '{ print $1 - $3 }' >"$work/growth"
echo "the day's cost, round by round (kB): $(bench_median <"$work/growth")"
bench_rounds_load "$load_before" "$(bench_loadavg)"
bench_end
