#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# At the end of the Windows session (WM_QUERYENDSESSION, then WM_ENDSESSION, sent to every
# window by Wine's own tool) orvane.exe in G mode leaves the firmware in Balanced, prints its end
# lines, ends with status 0 and keeps the stored mode for the next start, which does not take it
# for a death.
source "$(dirname "$0")/lib.sh"
begin_case sessionend

wine_reg add "$settings_key\\app" /v mode /t REG_SZ /d G_Mode /f >/dev/null
start_on_laptop orvane
wait_for_window orvane Orvane 30 >/dev/null
wait_for_line orvane "Set mode G_Mode: ok" 10
step "shown in G mode"

# Its answer on ending the other programs is no concern here; a program that goes on running
# keeps it waiting.
timeout 20 "$wine" wineboot --end-session </dev/null >"$case_dir/wineboot.out" 2>&1 || true
status=$(exit_status orvane 20)
step "session ended"
[[ $status == 0 ]] || fail "exit status $status, expected 0"

mapfile -t lines < <(output_lines orvane)
end_lines=$(printf '%s\n' "${lines[@]: -3}")
[[ $end_lines == $'exit\nSet mode Balanced: ok\nCleanup: done' ]] ||
    fail "the end lines are missing: $(output_lines orvane | paste -sd '|')"
# The laptop takes Balanced as code 160.
last=$(tr -d '\r' <"$case_dir/orvane.firmware.log" | grep '^Thermal_Control ' | tail -n1)
[[ $last == 'Thermal_Control 0x0000A001 -> 0' ]] ||
    fail "the firmware's last control call is \"$last\", not Balanced"
stored=$(wine_reg query "$settings_key\\app" /v mode | awk '$1 == "mode" { print $3 }')
[[ $stored == G_Mode ]] || fail "the stored mode is \"$stored\", expected G_Mode"

start_on_laptop again
wait_for_line again "Set mode G_Mode: ok" 30
! has_line again "$restart_line" || fail "the start after the session's end took it for a death"
step "started again, nothing told"
