#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without the firmware class (Wine's WMI has none), orvane.exe shows only the "Oh-oh" box, prints
# "Starting" and the platform's text, and ends with status 1 once the box is answered.
source "$(dirname "$0")/lib.sh"
begin_case startup

start_program orvane
box=$(wait_for_window orvane Oh-oh 30)
step "box shown"
[[ -z $(xdotool search --all --pid "$(program_pid orvane)" --name '^Orvane$' 2>/dev/null) ]] ||
    fail "a main window exists beside the box"
wait_until_box_drawn "$box"
screenshot "$case_dir/box.png" "$box"

answer_box "$box" || fail "could not answer the box"
status=$(exit_status orvane)
step "box answered, program ended"
[[ $status == 1 ]] || fail "exit status $status, expected 1"

mapfile -t lines < <(output_lines orvane)
((${#lines[@]} >= 2)) || fail "expected \"Starting\" and the platform's text, got: ${lines[*]}"
[[ ${lines[0]} == Starting ]] || fail "first line \"${lines[0]}\", expected \"Starting\""
[[ -n ${lines[1]//[[:space:]]/} ]] || fail "the platform's text is an empty line"
! has_line orvane "Set mode Balanced: ok" || fail "a mode was set without a firmware"
echo "platform text: ${lines[1]}"
