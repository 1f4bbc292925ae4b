# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash disable=SC2034 # the variables are for the sourcing check
# Sourced by the checks that start the program where it finds no firmware and answer its "Oh-oh"
# box as a user would. Needs an X display with xdotool (tests/run-test.sh --desktop).

# Starts COMMAND with its standard output in OUT and waits for its box: leaves the program's pid
# in $box_pid and the box's window in $box, or an empty $box, the program killed, when none came.
open_box() { # OUT ERR COMMAND...
    local out=$1 err=$2
    shift 2
    "$@" >"$out" 2>"$err" &
    box_pid=$!
    box=$(timeout 15 xdotool search --sync --all --onlyvisible --pid "$box_pid" --name '^Oh-oh$' |
        head -n1) || true
    if [[ -z $box ]]; then
        { kill -KILL "$box_pid" && wait "$box_pid"; } 2>/dev/null || true
    fi
}

# Answers the open box with Return and leaves the program's exit status in $box_status.
answer_box() {
    # Focus first, in a command of its own: a key sent with it can lose its release.
    xdotool windowfocus --sync "$box" && xdotool key Return
    box_status=0
    wait "$box_pid" || box_status=$?
}
