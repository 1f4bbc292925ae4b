# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that need an X server of their own.

# start_xvfb DIRECTORY: starts Xvfb, which picks a free display itself (-displayfd), so parallel
# runs never collide; waits until it serves, exports DISPLAY and sets xvfb_pid. Its log is
# DIRECTORY/xvfb.log; fails with the log when the server does not come up.
start_xvfb() {
    local dir=$1
    rm -f "$dir/xvfb.display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/xvfb.display" \
        2>"$dir/xvfb.log" &
    xvfb_pid=$!
    local _
    for _ in $(seq 1 200); do
        [[ -s $dir/xvfb.display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$dir/xvfb.log" >&2; return 1; }
        sleep 0.05
    done
    [[ -s $dir/xvfb.display ]] || { echo "Xvfb did not report a display" >&2; return 1; }
    DISPLAY=:$(tr -d '\n' <"$dir/xvfb.display")
    export DISPLAY
}
