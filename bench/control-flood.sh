#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a flood of requests from another program of the user leaves in the program's memory: the
# real program on the simulated laptop's steady readings, on a private desktop with dunst as the
# notification daemon; its resident size (VmRSS) once settled, then a client that sends
# SetMode("g-mode"), SetMode("balanced") and ToggleGMode over the session bus as fast as the
# program answers (up to 256 calls unanswered) for an interval, then the resident size after a
# quiet while. Each mode change shows a notice on dunst. With -n the calls ask for no reply
# (NO_REPLY_EXPECTED), sent as fast as the bus daemon takes them.
#
#   bench/control-flood.sh [-b BINARY] [-d SECONDS] [-q SECONDS] [-n]
#
# -b the program (build/bench/bin/orvane, else build/ci/bin/orvane), -d the flood's length (60),
# -q the quiet after it (15). Started outside a private desktop, it runs itself through
# tests/run-test.sh --desktop. It only reports. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
binary=$repo/build/bench/bin/orvane
[[ -x $binary ]] || binary=$repo/build/ci/bin/orvane
duration=60
quiet=15
noReply=
while getopts b:d:q:nh option; do
    case $option in
    b) binary=$(realpath -m "$OPTARG") ;;
    d) duration=$OPTARG ;;
    q) quiet=$OPTARG ;;
    n) noReply=-n ;;
    *) sed -n '11p' "$0" | sed 's/^# *//' >&2 && exit 2 ;;
    esac
done
if [[ -z ${DISPLAY:-} ]]; then
    exec "$repo/tests/run-test.sh" --desktop "$0" -b "$binary" -d "$duration" -q "$quiet" $noReply
fi

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ORVANE_FIRMWARE=sim:$repo/tests/fixtures/steady-readings.json "$binary" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 150); do
    grep -qx "Set mode Balanced: ok" "$work/out.log" 2>/dev/null &&
        gdbus introspect --session -d app.orvane.Orvane -o /app/orvane/Orvane >/dev/null 2>&1 &&
        break
    sleep 0.1
done
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
sleep 5
before=$(rss)

# The flooder: dbus-python on the machine's own Python, with the GLib main loop.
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
    print(f"calls: {sent} in {sys.argv[1]} s, asking no reply")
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
print(f"calls: {sent} in {sys.argv[1]} s ({failed} failed)")
PYTHON
during=$(rss)
sleep "$quiet"
after=$(rss)
printf 'VmRSS before %d kB, right after the flood %d kB, %d s later %d kB (%+.1f %%)\n' \
    "$before" "$during" "$quiet" "$after" "$(awk -v a="$after" -v b="$before" 'BEGIN { print (a - b) * 100 / b }')"
