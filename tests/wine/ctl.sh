#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# orvanectl.exe, the console client, from cmd as a script calls it: its answer is written before
# the next command of the batch runs, and %errorlevel% is its status (0 answered, 1 no program);
# --status --json --follow prints a line at once, one more per change, and ends with status 0
# when the program ends. The program is the elevated orvane.exe beside it, on the laptop.
source "$(dirname "$0")/lib.sh"
begin_case ctl
[[ -f ${ORVANE_CLIENT:-} ]] || fail "ORVANE_CLIENT names no orvanectl.exe"

# batch COMMANDS...: a batch file of these lines, run by cmd /c; its console output (cmd ends
# with the last command's status, which the batch echoes where it matters).
batch() {
    { echo '@echo off'; printf '%s\r\n' "$@"; } >"$case_dir/ask.bat"
    (cd "$case_dir" && timeout 60 "$wine" cmd /c ask.bat </dev/null 2>"$case_dir/ask.err" |
        tr -d '\r') || true
}
client=$(windows_path "$ORVANE_CLIENT")

start_on_laptop orvane
wait_for_window orvane Orvane 30 >/dev/null
ready() { [[ $(batch "\"$client\" --status" "echo status=%errorlevel%") == *status=0 ]]; }
wait_until 15 ready || fail "orvanectl --status got no answer: $(cat "$case_dir/ask.err")"
out=$(batch "\"$client\" --status --json" "echo status=%errorlevel%" "\"$client\" --mode turbo" \
    "echo status=%errorlevel%")
mapfile -t lines <<<"$out"
((${#lines[@]} == 3)) && [[ ${lines[0]} =~ ^\{\"cpu_fan_boost\":.*\"mode\":\"balanced\"\}$ ]] &&
    [[ ${lines[1]} == status=0 && ${lines[2]} == status=1 ]] ||
    fail "the batch printed: $(paste -sd '|' <<<"$out")"
grep -qF 'orvanectl: unknown mode "turbo"' "$case_dir/ask.err" ||
    fail "--mode turbo said: $(cat "$case_dir/ask.err")"
step "the answer before the next command, %errorlevel% 0 and 1"

(cd "$case_dir" && "$wine" "$ORVANE_CLIENT" --status --json --follow >follow.out 2>follow.err \
    </dev/null) &
follow=$!
follow_lines() { tr -d '\r' <"$case_dir/follow.out" | grep -c '^{' || true; }
first_line() { (($(follow_lines) == 1)); }
in_g_mode() { tr -d '\r' <"$case_dir/follow.out" | grep -q '"mode":"g-mode"'; }
wait_until 15 first_line || fail "--follow printed no first line"
[[ -z $(batch "\"$client\" --mode g-mode") ]] || fail "--mode g-mode printed something"
wait_until 15 in_g_mode ||
    fail "--follow did not print the change: $(cat "$case_dir/follow.out")"
step "--follow: a line at once and one on the change"
stop_program orvane
status=0
wait "$follow" || status=$?
((status == 0)) || fail "--follow ended with status $status when the program ended"
out=$(batch "\"$client\" --status" "echo status=%errorlevel%")
[[ $out == status=1 ]] || fail "without a program the batch printed: $out"
[[ $(tr -d '\r' <"$case_dir/ask.err") == "orvanectl: Orvane is not running" ]] ||
    fail "without a program it said: $(cat "$case_dir/ask.err")"
step "the program's end ends --follow with 0; without a program %errorlevel% 1"
