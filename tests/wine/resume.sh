#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# After a resume from sleep (the power broadcast sent to the program's window) orvane.exe in
# Custom applies Custom and both fan boosts once more and says so in one line.
source "$(dirname "$0")/lib.sh"
begin_case resume
[[ -f ${ORVANE_RESUME_SENDER:-} ]] || fail "ORVANE_RESUME_SENDER names no program"

wine_reg add "$settings_key\\app" /v mode /t REG_SZ /d Custom /f >/dev/null
wine_reg add "$settings_key\\app\\fan\\cpu" /v speed /t REG_DWORD /d 40 /f >/dev/null
wine_reg add "$settings_key\\app\\fan\\gpu" /v speed /t REG_DWORD /d 70 /f >/dev/null
start_on_laptop orvane
wait_for_window orvane Orvane 30 >/dev/null
# The stored boosts go with the stored mode, once.
boosts_written() { (($(output_lines orvane | grep -c '^Set CPU fan speed to 40: ok$') == $1)); }
wait_until 10 boosts_written 1 || fail "the stored boosts were not applied"
step "shown in Custom"

log=$case_dir/orvane.firmware.log
controls() { tr -d '\r' <"$log" | grep '^Thermal_Control '; }
before=$(controls | wc -l)
"$wine" "$ORVANE_RESUME_SENDER" </dev/null || fail "the resume was not sent (status $?)"
wait_for_line orvane "Resumed: applying Custom" 10
wait_until 10 boosts_written 2 || fail "the boosts were not applied again"
step "resume sent, Custom applied again"

# Custom is code 0; a boost word is speed << 16 | fan << 8 | 2 (GPU fan 50, CPU fan 49).
[[ $(controls | tail -n +$((before + 1))) == $'Thermal_Control 0x00000001 -> 0\nThermal_Control 0x00463202 -> 0\nThermal_Control 0x00283102 -> 0' ]] ||
    fail "the firmware calls after the resume: $(controls | tail -n +$((before + 1)) | paste -sd '|')"
[[ $(output_lines orvane | grep -c '^Resumed: ') == 1 ]] || fail "more than one resume line"
! output_lines orvane | grep -q '^Resume from sleep is not watched' || fail "the watch failed"
stop_program orvane
