# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared by the end-to-end tests of orvane.exe under Wine (sourced; run on the Linux host). Each
# test starts the real program as a user would, on the X display of the test run, drives it with
# xdotool and checks its output, exit status, firmware log, registry values and screen.
#
# From the environment: ORVANE_BINARY (orvane.exe), WINEPREFIX, DISPLAY, ORVANE_TEST_ROOT (set
# when the prefix is the tests' own user profile), ORVANE_WINE (the emulator) and
# ORVANE_WINE_ARTIFACTS (where outputs and screenshots are kept).
set -euo pipefail

wine_tests_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine=${ORVANE_WINE:-/usr/lib/wine/wine64}
# APP_URL of the program: its settings live under HKCU\Software\APP_URL\DOVO.
settings_organization='HKCU\Software\orvane.app'
# shellcheck disable=SC2034 # for the cases
settings_key="$settings_organization\DOVO"
# The installer's entry in the list of installed apps, and its publisher's key.
# shellcheck disable=SC2034 # for the cases
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane'
# shellcheck disable=SC2034 # for the cases
vendor_key='HKLM\Software\The Orvane developers'

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

case_started_ms=$(now_ms)
step_started_ms=$case_started_ms
# Prints how long the step that just ended took.
step() {
    local now
    now=$(now_ms)
    printf '%6d ms  %s\n' $((now - step_started_ms)) "$*"
    step_started_ms=$now
}

# wait_until SECONDS COMMAND...: polls the condition until it holds; false once the deadline
# has passed.
wait_until() {
    local deadline=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        (($(now_ms) < deadline)) || return 1
        sleep 0.1
    done
}

# install_silently INSTALLER [FOLDER]: runs the installer silently (/S), into
# C:\Program Files\FOLDER or, without one, wherever it chooses; its output goes to
# $case_dir/install.out. /D= comes last and unquoted, as the installer wants it: Wine would
# quote an argument with a space, so the command line goes through cmd as it is.
install_silently() {
    local command
    command="$(windows_path "$1") /S"
    [[ -z ${2:-} ]] || command+=" /D=C:\\Program Files\\$2"
    "$wine" cmd /c "$command" </dev/null >"$case_dir/install.out" 2>&1
}

# uninstall_silently FOLDER: runs the uninstaller of the program installed in FOLDER (/S) and
# waits until it is done. The uninstaller goes on in a copy of itself after the first one has
# ended (its command line, as /proc shows it: C:\users\...\Temp\~nsuN.tmp\Un.exe /S _?=...),
# and removes the Start-menu entry and its registry keys after the folder: done is the folder
# gone and that copy ended. What is left of the folder is told when it stays.
uninstall_silently() {
    local folder=$1
    "$wine" "$folder/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
    wait_until 60 uninstall_done "$folder" ||
        fail "left behind: $(cd "$folder" 2>/dev/null && find . -mindepth 1 | paste -sd ' ')" \
            "$(nsis_uninstaller_copy_runs && echo '(the uninstaller still runs)')"
}
uninstall_done() { [[ ! -e $1 ]] && ! nsis_uninstaller_copy_runs; }
# The bracketed dots keep grep's own command line from matching.
nsis_uninstaller_copy_runs() { grep -qsaE 'nsu[^\\]*[.]tmp\\Un[.]exe' /proc/[0-9]*/cmdline; }

# A Unix path as the program sees it: Wine's drive Z: is the Unix root.
windows_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

wine_reg() { "$wine" reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }

# --- the case ---

# begin_case NAME: checks what every case needs and gives it an empty directory, $case_dir.
begin_case() {
    if [[ -z ${ORVANE_TEST_ROOT:-} ]]; then
        # The program writes the user's registry and lock file: only in a prefix of the tests.
        echo "SKIP: ORVANE_TEST_ROOT is not set, so WINEPREFIX may be a real user's"
        exit 77
    fi
    [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] || fail "WINEPREFIX names no Wine prefix"
    [[ -n ${DISPLAY:-} ]] || fail "no DISPLAY: the tests need the X server of the run"
    [[ -f ${ORVANE_BINARY:-} ]] || fail "ORVANE_BINARY names no program: ${ORVANE_BINARY:-unset}"
    [[ -x $wine ]] || fail "no Wine at $wine"
    local tool
    for tool in xdotool xset import identify; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    case_dir=${ORVANE_WINE_ARTIFACTS:?}/$1
    rm -rf "$case_dir"
    mkdir -p "$case_dir"
    started_programs=()
    trap end_case EXIT
    # A key whose release got lost must not repeat into later steps.
    xset r off
    # Every case is a first run: stored settings (a mode of an earlier case) would change the
    # start-up.
    wine_reg delete "$settings_organization" /f >/dev/null || true
    # Nor was the last run killed, as every case ends its programs.
    rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Local/orvane.app/*.running
}

# Kills whatever the case started and waits until it is gone, so nothing of it meets the next
# case; the prefix's own processes (wineserver, explorer) stay for the other tests.
end_case() {
    local status=$? name
    ((status == 0)) || import -window root "$case_dir/failure.png" 2>/dev/null || true
    for name in "${started_programs[@]}"; do
        kill -KILL "$(program_pid "$name")" 2>/dev/null || true
    done
    for name in "${started_programs[@]}"; do
        wait_until 15 test -s "$case_dir/$name.status" || echo "$name outlived the case" >&2
    done
    xdotool keyup F17 Return 2>/dev/null || true
    # The other suites meet an empty store, as before.
    wine_reg delete "$settings_organization" /f >/dev/null || true
    if ((status == 0)); then
        step "case passed in $(($(now_ms) - case_started_ms)) ms"
    else
        echo "Outputs and screenshots: $case_dir" >&2
    fi
    exit "$status"
}

# --- the program ---

# start_program NAME [VAR=VALUE...]: starts orvane.exe with no arguments, with the simulated
# firmware only where VAR=VALUE names one. NAME.out, NAME.err, NAME.pid and, once it has ended,
# NAME.status are in $case_dir.
start_program() {
    local name=$1
    shift
    rm -f "$case_dir/$name".{out,err,pid,status}
    (
        cd "$case_dir"
        env -u ORVANE_FIRMWARE -u ORVANE_FIRMWARE_LOG "$@" "$wine" "$ORVANE_BINARY" \
            >"$name.out" 2>"$name.err" </dev/null &
        echo $! >"$name.pid"
        status=0
        wait $! || status=$?
        echo "$status" >"$name.status"
    ) 2>/dev/null & # not "Killed": every case kills the program at its end
    wait_until 5 test -s "$case_dir/$name.pid" || fail "$name did not start"
    started_programs+=("$name")
}

program_pid() { cat "$case_dir/$1.pid" 2>/dev/null; }
running() { [[ ! -s $case_dir/$1.status ]]; }

# Waits for the program's own end and prints its exit status.
exit_status() {
    wait_until "${2:-15}" test -s "$case_dir/$1.status" || fail "$1 did not end within ${2:-15} s"
    cat "$case_dir/$1.status"
}

stop_program() {
    kill -KILL "$(program_pid "$1")" 2>/dev/null || true
    wait_until 15 test -s "$case_dir/$1.status" || fail "$1 did not end after it was killed"
}

# Its standard output, one line each (Windows ends them with CR LF).
output_lines() { tr -d '\r' <"$case_dir/$1.out"; }
has_line() { output_lines "$1" | grep -qxF -- "$2"; }
# What a start prints after a run that ended without its exit path.
restart_line='Started again: the last run ended without its exit path'

wait_for_line() { # NAME LINE SECONDS
    wait_until "$3" has_line "$1" "$2" ||
        fail "$1 did not print \"$2\" within $3 s; it printed: $(output_lines "$1" | paste -sd '|')"
}

# --- windows on the X display ---

# The visible window of the program with exactly that title; Wine marks its windows with the
# process id.
window_of() { # NAME TITLE
    xdotool search --all --onlyvisible --pid "$(program_pid "$1")" --name "^$2\$" 2>/dev/null |
        head -n1
}

no_window() { [[ -z $(window_of "$1" "$2") ]]; }

# Prints the window's id once it is shown; fails when the program ends first or time runs out.
wait_for_window() { # NAME TITLE SECONDS
    local deadline=$(($(now_ms) + $3 * 1000)) window
    until window=$(window_of "$1" "$2") && [[ -n $window ]]; do
        running "$1" || fail "$1 ended with status $(<"$case_dir/$1.status") before it showed" \
            "\"$2\"; it printed: $(output_lines "$1" | paste -sd '|')"
        (($(now_ms) < deadline)) || fail "$1 showed no window \"$2\" within $3 s"
        sleep 0.1
    done
    echo "$window"
}

# Presses Return in the box: focus first, in a command of its own, so that the press does not
# lose its release when the box goes away.
answer_box() {
    xdotool windowfocus --sync "$1" && xdotool key Return
}

# Every visible top-level window, the root included.
top_windows() { xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | sort; }

# True once the window's picture has more than MIN_COLOURS colours, a mean brightness (0 to 1)
# of at least MIN_MEAN, and is the same as at the previous call: drawn, and done drawing.
last_picture=
picture_settled() { # WINDOW MIN_COLOURS MIN_MEAN
    local shot=$case_dir/.picture.png now colours bright
    import -window "$1" "$shot" 2>/dev/null || return 1
    now=$(identify -format "%k %[fx:mean >= $3] %#" "$shot" 2>/dev/null) || return 1
    [[ $now == "$last_picture" ]] || {
        last_picture=$now
        return 1
    }
    read -r colours bright _ <<<"$now"
    ((colours > $2 && bright == 1))
}

wait_until_drawn() { # WINDOW MIN_COLOURS MIN_MEAN SECONDS WHAT
    last_picture=
    wait_until "$4" picture_settled "$1" "$2" "$3" || fail "$5 was not drawn within $4 s"
}

# A message box is light: the main window, dark, shows through until the box is painted.
wait_until_box_drawn() { wait_until_drawn "$1" 8 0.6 10 "the box"; }

screenshot() { # FILE [WINDOW]
    import -window "${2:-root}" "$1" || fail "no screenshot $1"
}

# start_on_laptop NAME [VAR=VALUE...]: the program on the simulated laptop of laptop.json, every
# firmware call logged in NAME.firmware.log.
start_on_laptop() {
    start_program "$1" "ORVANE_FIRMWARE=sim:$(windows_path "$wine_tests_dir/laptop.json")" \
        "ORVANE_FIRMWARE_LOG=$(windows_path "$case_dir/$1.firmware.log")" "${@:2}"
}
