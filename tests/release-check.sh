#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The build that users get takes no firmware, no log file and no faster fail-safe clock from the
# environment: started with the variables of development builds, it says that it ignores them, reports the missing firmware
# class as on any machine without it, and writes no log. Runs inside tests/run-test.sh --desktop
# (the box needs an X display): tests/run-test.sh --desktop bash tests/release-check.sh BINARY
set -euo pipefail
# shellcheck source=SCRIPTDIR/box.sh
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/box.sh"

binary=${1:?usage: release-check.sh ORVANE_BINARY}
[[ -x $binary ]] || { echo "FAIL: no program at $binary" >&2; exit 1; }
binary=$(realpath "$binary")
work=${ORVANE_TEST_ROOT:?run through tests/run-test.sh --desktop}/release-check
mkdir -p "$work"
cd "$work"
log=$work/firmware.log
failures=0

fail() {
    echo "FAIL ($1): $2" >&2
    failures=$((failures + 1))
}

check() { # NAME EXPECTED-LINE VAR=VALUE...
    local name=$1 expected=$2 out=$work/$1.out
    shift 2
    rm -f "$log"
    open_box "$out" "$work/$name.err" env -u ORVANE_FIRMWARE -u ORVANE_FIRMWARE_LOG -u ORVANE_FAILSAFE_CLOCK_RATE "$@" "$binary"
    if [[ -z $box ]]; then
        fail "$name" "no \"Oh-oh\" box; it printed: $(paste -sd '|' "$out")"
        return
    fi
    answer_box
    local expected_lines actual
    expected_lines=$(printf '%s\n' Starting "$expected" \
        "Waiting up to 5 s for the laptop's fan device" \
        "no hwmon device with fan boost control and no platform profile found")
    actual=$(cat "$out")
    [[ $actual == "$expected_lines" ]] ||
        fail "$name" "printed \"$(paste -sd '|' "$out")\", expected \"${expected_lines//$'\n'/|}\""
    ((box_status == 1)) || fail "$name" "exit status $box_status, expected 1"
    [[ ! -e $log ]] || fail "$name" "the firmware log was written"
    ((failures > 0)) || echo "PASS: $name"
}

xset r off # a lost key release must not repeat
check "both variables" \
    "ORVANE_FIRMWARE and ORVANE_FIRMWARE_LOG are ignored: this build has no simulated firmware" \
    ORVANE_FIRMWARE=sim ORVANE_FIRMWARE_LOG="$log"
check "log only" "ORVANE_FIRMWARE_LOG is ignored: this build has no simulated firmware" \
    ORVANE_FIRMWARE_LOG="$log"
check "fail-safe clock" \
    "ORVANE_FAILSAFE_CLOCK_RATE is ignored: this build has no simulated firmware" \
    ORVANE_FAILSAFE_CLOCK_RATE=60
((failures == 0))
