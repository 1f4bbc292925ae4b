#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The G key (virtual key 0x80, F17) pressed while another program's window has the focus puts
# orvane.exe into G mode, and the mode notice appears as the tray icon's balloon.
source "$(dirname "$0")/lib.sh"
begin_case gkey

start_on_laptop orvane
wait_for_window orvane Orvane 30 >/dev/null
wait_for_line orvane "Set mode Balanced: ok" 10
! has_line orvane "Set mode G_Mode: ok" || fail "G mode was set before the key was pressed"
step "window shown"

# X sends a key to the focused window, so under Wine a press reaches a hot key only while some
# Wine window has the focus: here Wine's tray window, of another process (explorer), which only
# a system-wide hot key can hear through.
wine_tray() { xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n1; }
tray_shown() { [[ -n $(wine_tray) ]]; }
# The tray icon, and Wine's tray window with it, comes after the window's first frame.
wait_until 10 tray_shown || fail "Wine shows no tray window"
tray=$(wine_tray)
xdotool windowfocus --sync "$tray" || fail "could not focus Wine's tray window"

before=$(top_windows)
# The listener registers the key on its own thread as the window appears: a press before that
# reaches nothing, and one that lands is answered within milliseconds, so only an unanswered
# press is repeated.
pressed_into_g_mode() {
    xdotool key F17
    wait_until 1 has_line orvane "Set mode G_Mode: ok"
}
wait_until 8 pressed_into_g_mode || fail "F17 did not set G mode"
step "F17 pressed, G mode set"
log=$case_dir/orvane.firmware.log
grep -qxF 'Thermal_Control 0x0000AB01 -> 0' <(tr -d '\r' <"$log") ||
    fail "the firmware was not given G mode (171)"

# Wine draws the balloon a few seconds after the call, in a window of its own.
new_window() { comm -13 <(echo "$before") <(top_windows) | head -n1; }
balloon_shown() { [[ -n $(new_window) ]]; }
wait_until 15 balloon_shown || fail "no balloon appeared within 15 s of the press"
balloon=$(new_window)
step "balloon window mapped"
wait_until_drawn "$balloon" 4 0 5 "the balloon"
screenshot "$case_dir/notice.png"
step "balloon drawn, screenshot taken"

[[ $(output_lines orvane | grep '^Set mode ') == $'Set mode Balanced: ok\nSet mode G_Mode: ok' ]] ||
    fail "one press should give one mode change: $(output_lines orvane | paste -sd '|')"
stop_program orvane
