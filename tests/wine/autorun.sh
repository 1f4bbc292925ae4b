#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# At start, orvane.exe reads the log-on task back and changes nothing it cannot read: without a
# task it registers none, and a task of another copy, whose command Wine's Task Scheduler does
# not give back, stays as it is. Either way the window comes up with no box and no line about
# autorun.
source "$(dirname "$0")/lib.sh"
begin_case autorun

# Where Wine's scheduler keeps its tasks (the name is lower-case on the host).
task_file=$WINEPREFIX/drive_c/windows/system32/tasks/ORVANE
# Removed before and after: the suites after this one meet no task.
rm -f "$task_file"

# The window is drawn after the start's check has run (queued before the first paint).
start_up() {
    start_on_laptop orvane
    window=$(wait_for_window orvane Orvane 30)
    wait_until_drawn "$window" 64 0 10 "the main window"
    [[ $(xdotool search --all --onlyvisible --pid "$(program_pid orvane)" --name '' |
        wc -l) == 1 ]] || fail "a box or another window beside the main one"
    ! output_lines orvane | grep -q '^Autorun' ||
        fail "a line about autorun: $(output_lines orvane | paste -sd '|')"
    stop_program orvane
}

start_up
[[ ! -e $task_file ]] || fail "a log-on task was registered without being asked for"
step "no task: none registered"

# A task as Windows stores one: UTF-16 with a byte-order mark.
mkdir -p "$(dirname "$task_file")"
sed -e 's/<!--EXE_FILE_PATH-->/C:\\Old\\orvane.exe/' -e 's/<!--USER_ID-->/user/' \
    "$wine_tests_dir/../../resources/orvane_task.xml" |
    sed 's/encoding="UTF-8"/encoding="UTF-16"/' | iconv -f UTF-8 -t UTF-16 >"$task_file"
before=$(sha256sum <"$task_file")
start_up
[[ $(sha256sum <"$task_file") == "$before" ]] || fail "the task of another copy was changed"
step "task of another copy: left as it is"
rm -f "$task_file"
