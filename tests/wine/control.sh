#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# orvane.exe --status, --status --json, --mode and --toggle-g-mode from a script, with the
# standard output handed to them: they ask the running program through its pipe (the firmware
# log shows the mode it applies) and start none; with no program running, a message on the
# standard error and status 1.
source "$(dirname "$0")/lib.sh"
begin_case control

# ask ARGUMENTS...: the command's standard output; its status in $asked, its errors in ask.err.
ask() {
    asked=0
    (cd "$case_dir" && timeout 60 "$wine" "$ORVANE_BINARY" "$@" >ask.out 2>ask.err \
        </dev/null) || asked=$?
    tr -d '\r' <"$case_dir/ask.out"
}

start_on_laptop orvane
wait_for_window orvane Orvane 30 >/dev/null
log=$case_dir/orvane.firmware.log
controls() { tr -d '\r' <"$log" | grep -c '^Thermal_Control ' || true; }
# The pipe is opened once the window is up.
ready() { ask --status >/dev/null && ((asked == 0)); }
wait_until 15 ready || fail "--status got no answer: $(cat "$case_dir/ask.err")"
step "the pipe answers"

json=$(ask --status --json)
((asked == 0)) || fail "--status --json ended with status $asked"
# Balanced, both fans on their sliders with the default curve kept; no boost outside Custom.
curve='"[0-9:,]+"'
fan_keys() { echo "\"$1_fan_boost\":null,\"$1_fan_curve\":$curve,\"$1_fan_follows\":\"slider\""; }
[[ $json =~ ^\{$(fan_keys cpu),\"cpu_fan_rpm\":[0-9]+,\"cpu_temperature\":[0-9]+,\"failsafe_holds_g_mode\":false,$(fan_keys gpu),\"gpu_fan_rpm\":[0-9]+,\"gpu_temperature\":[0-9]+,\"mode\":\"balanced\"\}$ ]] ||
    fail "--status --json printed: $json"
line=$(ask --status)
[[ $line =~ ^Balanced,\ GPU\ [0-9]+°C\ [0-9]+\ RPM,\ CPU\ [0-9]+°C\ [0-9]+\ RPM$ ]] ||
    fail "--status printed: $line"
step "status: $line"

before=$(controls)
[[ -z $(ask --mode g-mode) && $asked == 0 ]] || fail "--mode g-mode ended with status $asked"
wait_for_line orvane "Set mode G_Mode: ok" 10
# G mode is code 171 (0xAB), operation 1.
[[ $(tr -d '\r' <"$log" | grep '^Thermal_Control ' | tail -n +$((before + 1))) == 'Thermal_Control 0x0000AB01 -> 0' ]] ||
    fail "the firmware calls after --mode g-mode: $(tr -d '\r' <"$log" | tail -n 3 | paste -sd '|')"
[[ $(ask --status --json) == *'"mode":"g-mode"'* ]] || fail "the status does not show G mode"
ask --toggle-g-mode >/dev/null
((asked == 0)) || fail "--toggle-g-mode ended with status $asked"
wait_until 10 has_line orvane "Set mode Balanced: ok" || fail "--toggle-g-mode did not go back"
step "--mode g-mode and --toggle-g-mode applied"

ask --mode turbo >/dev/null
((asked == 1)) || fail "--mode turbo ended with status $asked"
grep -q 'unknown mode "turbo"' "$case_dir/ask.err" || fail "--mode turbo said: $(cat "$case_dir/ask.err")"
((${#started_programs[@]} == 1)) && running orvane || fail "the program ended"
stop_program orvane

ask --status >/dev/null
((asked == 1)) || fail "--status without a program ended with status $asked"
[[ $(tr -d '\r' <"$case_dir/ask.err") == "orvane: Orvane is not running" ]] ||
    fail "--status without a program said: $(cat "$case_dir/ask.err")"
step "without a program: status 1"
