#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a flood of requests from another program of the user leaves in the program's memory: the
# real program on the simulated laptop's steady readings, on a private desktop with dunst as the
# notification daemon; its resident size (VmRSS) once settled, then a client that sends
# SetMode("g-mode"), SetMode("balanced") and ToggleGMode over the session bus as fast as the
# program answers (up to 256 calls unanswered) for an interval, then the resident size after a
# quiet while. Each mode change shows a notice on dunst. With -n the calls ask for no reply
# (NO_REPLY_EXPECTED), sent as fast as the bus daemon takes them. In turns with the same program
# left alone for as long, so that what the flood leaves stands apart from what any start does.
#
#   bench/control-flood.sh [-b BINARY] [-d SECONDS] [-q SECONDS] [-r ROUNDS] [-p CPUS] [-n]
#
# -b the program (build/bench/bin/orvane, else build/ci/bin/orvane), -d the flood's length (20),
# -q the quiet after it (10), -r the rounds of each (7, at least 7), -p (--cpus) the program and
# the flooder pinned to these cores. Started outside a private desktop, it runs itself through
# tests/run-test.sh --desktop. It only reports. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
binary=$repo/build/bench/bin/orvane
[[ -x $binary ]] || binary=$repo/build/ci/bin/orvane
duration=20
quiet=10
rounds=7
noReply=
bench_long_options "$@"
set -- "${bench_args[@]}"
while getopts b:d:q:r:p:nh option; do
    case $option in
    b) binary=$(realpath -m "$OPTARG") ;;
    d) duration=$OPTARG ;;
    q) quiet=$OPTARG ;;
    r) rounds=$OPTARG ;;
    n) noReply=-n ;;
    *) bench_common_option "$option" "${OPTARG:-}" ;;
    esac
done
shift $((OPTIND - 1))
(($# == 0)) || bench_usage 2
bench_check_rounds "$rounds"
if [[ -z ${DISPLAY:-} ]]; then
    exec "$repo/tests/run-test.sh" --desktop "$0" -b "$binary" -d "$duration" -q "$quiet" \
        -r "$rounds" ${bench_cpus:+-p "$bench_cpus"} $noReply
fi

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

# The flooder: dbus-python on the machine's own Python, with the GLib main loop; prints the
# calls it made.
flood() {
    /usr/bin/python3 - "$duration" $noReply <<'PYTHON'
import sys, time
import dbus, dbus.lowlevel, dbus.mainloop.glib
from gi.repository import GLib

if sys.argv[2:] == ["-n"]:
    # Calls that ask for no reply, in batches that the bus daemon takes in before the next.
    bus = dbus.SessionBus()
    end = time.monotonic() + float(sys.argv[1])
    sent = 0
    while time.monotonic() < end:
        for _ in range(1000):
            call = dbus.lowlevel.MethodCallMessage("app.orvane.Orvane", "/app/orvane/Orvane",
                                                   "app.orvane.Orvane1",
                                                   "ToggleGMode" if sent % 3 == 2 else "SetMode")
            if sent % 3 != 2:
                call.append("g-mode" if sent % 3 == 0 else "balanced")
            call.set_no_reply(True)
            bus.send_message(call)
            sent += 1
        bus.flush()
    # A call with a reply comes after every one before it: the program has taken them all.
    bus.get_object("app.orvane.Orvane", "/app/orvane/Orvane").Get(
        "app.orvane.Orvane1", "Mode", dbus_interface="org.freedesktop.DBus.Properties",
        timeout=600)
    print(sent)
    sys.exit(0)

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
program = dbus.Interface(bus.get_object("app.orvane.Orvane", "/app/orvane/Orvane"),
                         "app.orvane.Orvane1")
end = time.monotonic() + float(sys.argv[1])
sent = answered = failed = 0
calls = [lambda **k: program.SetMode("g-mode", **k), lambda **k: program.SetMode("balanced", **k),
         lambda **k: program.ToggleGMode(**k)]
loop = GLib.MainLoop()

def done(*_):
    global answered
    answered += 1
    refill()

def error(*_):
    global failed
    failed += 1
    refill()

def refill():
    global sent
    if time.monotonic() >= end:
        if answered + failed == sent:
            loop.quit()
        return
    while sent - answered - failed < 256:
        calls[sent % 3](reply_handler=done, error_handler=error)
        sent += 1

GLib.idle_add(refill)
loop.run()
print(sent - failed)
PYTHON
}

# flood|alone: one round; appends "BEFORE AFTER_THE_INTERVAL AFTER_THE_QUIET CALLS" (kB, and
# the calls taken, 0 when left alone) to $work/KIND.
round() {
    ORVANE_FIRMWARE=sim:$repo/tests/fixtures/steady-readings.json "${bench_pin[@]}" "$binary" \
        >"$work/out.log" 2>&1 &
    pid=$!
    bench_wait_for_service
    sleep 3
    local before during after calls=0
    before=$(rss)
    if [[ $1 == flood ]]; then
        calls=$(flood)
    else
        sleep "$duration"
    fi
    during=$(rss)
    sleep "$quiet"
    after=$(rss)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    echo "$before $during $after $calls" >>"$work/$1"
}

bench_begin
echo "== program: $binary; floods of $duration s${noReply:+ asking no reply}, $quiet s quiet after"
load_before=$(bench_loadavg)
: >"$work/flood" && : >"$work/alone"
for ((r = 0; r < rounds; r++)); do
    round flood
    round alone
done
printf '%-40s %-34s %-34s %s\n' "median of $rounds" flood "left alone" ratio
column() { awk -v f="$1" '{ print f == "growth" ? $3 - $1 : $f }' "$work/$2" | bench_median; }
for row in "VmRSS before (kB):1" "VmRSS right after (kB):2" "VmRSS $quiet s later (kB):3" \
    "  growth (kB):growth"; do
    bench_row "${row%:*}" "$(column "${row##*:}" flood)" "$(column "${row##*:}" alone)"
done
echo "calls taken: $(column 4 flood)"
bench_rounds_load "$load_before" "$(bench_loadavg)"
bench_end
