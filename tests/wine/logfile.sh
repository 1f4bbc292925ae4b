#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# orvane.exe writes every line it prints, with its time, to orvane.log in the profile's local
# application data folder; at the cap the file becomes orvane.log.1; a log that cannot be used
# leaves stdout alone but for one line.
source "$(dirname "$0")/lib.sh"
begin_case logfile

users=$WINEPREFIX/drive_c/users
profile=$(find "$users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
folder=$profile/AppData/Local/orvane.app
[[ -d $profile/AppData/Local ]] || fail "no local application data folder under $users"
rm -rf "$folder"
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z '

# The log's lines without their times; every line must have one.
log_texts() {
    ! grep -qvE "^$stamp" "$1" || fail "a line of $1 has no time: $(grep -vE "^$stamp" "$1")"
    sed -E "s/^$stamp//" "$1"
}

# Killed: the log holds what it printed, but for at most the last line.
check_log_of() { # NAME
    local printed logged
    printed=$(output_lines "$1")
    logged=$(log_texts "$folder/orvane.log")
    [[ $logged == "$printed" || $logged == "$(sed '$d' <<<"$printed")" ]] ||
        fail "the log of $1 differs from its output: $(paste -sd '|' <<<"$logged") / $(paste -sd '|' <<<"$printed")"
}

start_on_laptop orvane
wait_for_line orvane "Set mode Balanced: ok" 60
stop_program orvane
check_log_of orvane
step "log written in $folder"

# A file just short of the cap: the program's first lines pass it.
head -c $((1024 * 1024 - 20)) /dev/zero | tr '\0' x >"$folder/orvane.log"
cp "$folder/orvane.log" "$case_dir/filled.log"
start_on_laptop rotated
wait_for_line rotated "Set mode Balanced: ok" 60
stop_program rotated
cmp -s "$folder/orvane.log.1" "$case_dir/filled.log" || fail "orvane.log.1 is not the filled log"
check_log_of rotated
step "rotated at the cap"

rm -rf "$folder"
echo "a file" >"$folder"
start_on_laptop nolog
wait_for_line nolog "Set mode Balanced: ok" 60
stop_program nolog
mapfile -t lines < <(output_lines nolog)
[[ ${lines[0]} == Starting ]] || fail "first line \"${lines[0]}\", expected \"Starting\""
[[ ${lines[1]} == "No log file, lines go to stdout only: "*orvane.app* ]] ||
    fail "second line \"${lines[1]}\", expected the one about the log"
# The restart marker lies in the same folder and says once what it cannot do.
(($(output_lines nolog | grep -i log | grep -vc '^No restart marker') == 1)) ||
    fail "more than one line about the log"
[[ $(<"$folder") == "a file" ]] || fail "the file in the folder's place was changed"
rm -f "$folder"
step "no log: stdout only, one line"
