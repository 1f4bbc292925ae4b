#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The build users get takes no firmware and no log file from the environment: started with the
# simulated laptop's variables, orvane.exe says that it ignores them, reports the missing firmware
# class as on a machine without it (the "Oh-oh" box, status 1) and writes no firmware log.
source "$(dirname "$0")/lib.sh"
begin_case release

start_on_laptop orvane
box=$(wait_for_window orvane Oh-oh 30)
step "box shown"
no_window orvane Orvane || fail "a main window exists beside the box"
answer_box "$box" || fail "could not answer the box"
status=$(exit_status orvane)
step "box answered, program ended"
[[ $status == 1 ]] || fail "exit status $status, expected 1"

mapfile -t lines < <(output_lines orvane)
expected="ORVANE_FIRMWARE and ORVANE_FIRMWARE_LOG are ignored: this build has no simulated firmware"
((${#lines[@]} == 3)) || fail "expected three lines, got: $(output_lines orvane | paste -sd '|')"
[[ ${lines[0]} == Starting ]] || fail "first line \"${lines[0]}\", expected \"Starting\""
[[ ${lines[1]} == "$expected" ]] || fail "second line \"${lines[1]}\", expected \"$expected\""
[[ ${lines[2]} == "Cannot get the WMI class DOVOWmiMethodFunction: "* ]] ||
    fail "third line \"${lines[2]}\", expected the missing firmware class"
[[ ! -e $case_dir/orvane.firmware.log ]] || fail "the firmware log was written"
