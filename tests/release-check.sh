#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The build that users get takes no firmware, no log file and no faster fail-safe clock from the
# environment: started with the variables of development builds, it says that it ignores them,
# reports the missing firmware class as on any machine without it, and writes no log; on the
# laptop umockdev emulates, a serialized stored value does not end it. Runs inside tests/run-test.sh --desktop
# (the box needs an X display): tests/run-test.sh --desktop bash tests/release-check.sh BINARY
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
# shellcheck source=SCRIPTDIR/box.sh
source "$here/box.sh"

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

# A stored value in Qt's serialized form, a list nested 100,000 deep (each level the 32-bit type
# id of a list, 9, and its count, in QDataStream's format; the INI file's C escapes for the
# bytes), which Qt's own settings reader decodes until the stack overflows, on the laptop that
# umockdev emulates from the fixtures: the program tells the value, loads the rest and runs on
# until it is asked to end.
check_serialized_value() {
    local name="serialized value" out=$work/serialized.out store pid line status=0
    store=${XDG_CONFIG_HOME:?run through tests/run-test.sh}/orvane.app/DOVO.conf
    mkdir -p "$(dirname "$store")"
    {
        printf '[app]\nmode=G_Mode\nfan\\cpu\\speed=@Variant('
        printf '%.0s\\0\\0\\0\\t\\0\\0\\0\\x1' $(seq 100000)
        printf '\\0\\0\\0\\t\\0\\0\\0\\0)\n'
    } >"$store"
    local fixtures=$here/fixtures
    env -u ORVANE_FIRMWARE -u ORVANE_FIRMWARE_LOG umockdev-run \
        -d "$fixtures/laptop-two-fans.umockdev" -d "$fixtures/profile-with-custom.umockdev" \
        -- "$binary" --minimized >"$out" 2>"$work/serialized.err" &
    pid=$!
    line="Stored app/fan/cpu/speed \"@Variant(\\u0000\\u0000\\u0000\\u0009"
    for _ in $(seq 300); do
        grep -qF -- "$line" "$out" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || status=$?
    rm -f "$store"
    grep -qF -- "$line" "$out" ||
        fail "$name" "the value was not told; it printed: $(cut -c1-200 "$out" | paste -sd '|')"
    grep -qxF "Set mode G_Mode: ok" "$out" || fail "$name" "the stored mode was not loaded"
    ((status == 0)) || fail "$name" "exit status $status, expected 0 after SIGTERM"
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
check_serialized_value
((failures == 0))
