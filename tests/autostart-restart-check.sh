#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The autostart entry, where the user's service manager runs it, is started again after a crash:
# systemd's xdg-autostart generator makes the entry a unit, and the drop-in installed for that
# unit's name gives it Restart=on-failure. The tests run without a user service manager, so the
# definition is checked instead of a crash: the real generator makes the unit from the filled
# entry, and systemd-analyze verifies it with the drop-in in place.
#   tests/autostart-restart-check.sh ENTRY_TEMPLATE DROP_IN PROGRAM
# Exit status 77: the machine has no generator or no systemd-analyze.
set -euo pipefail
template=$1 drop_in=$2 program=$3
generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
if [[ ! -x $generator ]] || ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: no systemd xdg-autostart generator or systemd-analyze on this machine"
    exit 77
fi
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The entry as "Enable autorun" writes it (the generator wants the program to exist).
mkdir -p "$work/config/autostart" "$work/normal" "$work/early" "$work/late"
sed "s#<!--EXE_FILE_PATH-->#$program#" "$template" >"$work/config/autostart/orvane.desktop"
XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/none \
    "$generator" "$work/normal" "$work/early" "$work/late"

# The drop-in's folder names the unit the generator makes.
unit=app-orvane@autostart.service
[[ -f $work/late/$unit ]] ||
    fail "the generator made no $unit: $(find "$work/late" -mindepth 1 -printf '%f ')"

# Verified with the drop-in beside it: systemd-analyze names every key it does not take.
mkdir -p "$work/units/$unit.d"
cp "$work/late/$unit" "$work/units/"
cp "$drop_in" "$work/units/$unit.d/restart.conf"
report=$(SYSTEMD_UNIT_PATH=$work/units: XDG_RUNTIME_DIR=$work systemd-analyze --user verify \
    "$work/units/$unit" 2>&1) || fail "systemd-analyze refused the unit: $report"
! grep -q 'restart.conf' <<<"$report" || fail "systemd-analyze on the drop-in: $report"
grep -qx 'Restart=on-failure' "$drop_in" || fail "the drop-in does not restart on failure"
echo "PASS: $unit restarts on failure"
