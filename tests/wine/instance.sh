#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One instance per executable path: while orvane.exe runs, a second start from the same path is
# refused with the "Oh-oh" box and status 1 and leaves the first alone; once the first has been
# killed, the lock file it left behind is taken over by the next start, which says that the last
# run died.
source "$(dirname "$0")/lib.sh"
begin_case instance

start_on_laptop first
first_window=$(wait_for_window first Orvane 30)
step "first instance shown"

start_on_laptop second
box=$(wait_for_window second Oh-oh 30)
step "second instance refused"
no_window second Orvane || fail "the second instance showed a main window"
wait_until_box_drawn "$box"
screenshot "$case_dir/refused.png" "$box"
answer_box "$box" || fail "could not answer the box"
status=$(exit_status second)
[[ $status == 1 ]] || fail "the second instance ended with status $status, expected 1"
[[ $(output_lines second) == Starting ]] ||
    fail "the second instance printed more than \"Starting\":" \
        "$(output_lines second | paste -sd '|')"
[[ ! -e $case_dir/second.firmware.log ]] || fail "the second instance called the firmware"
step "box answered, second instance ended"

running first || fail "the first instance ended: status $(<"$case_dir/first.status")"
[[ $(window_of first Orvane) == "$first_window" ]] || fail "the first instance lost its window"

# Named after the executable's path, in the profile's own temporary folder (not TEMP's, which
# Wine puts elsewhere).
path=${ORVANE_BINARY%.*}
lock=$(compgen -G "$WINEPREFIX/drive_c/users/*/AppData/Local/Temp/Z${path//\//-}.lock") ||
    fail "no lock file Z${path//\//-}.lock in the profile's temporary folder"
stop_program first
wait_until 10 no_window first Orvane || fail "the killed instance's window stays"
[[ -e $lock ]] || fail "the killed instance's lock file went away with it"
step "first instance killed"

start_on_laptop third
wait_for_window third Orvane 30 >/dev/null
step "third instance shown"
[[ $(output_lines third | sed -n 2p) == "$restart_line" ]] ||
    fail "the start after the killed instance did not say so: $(output_lines third | paste -sd '|')"
(($(output_lines third | grep -cxF -- "$restart_line") == 1)) || fail "told more than once"
stop_program third
