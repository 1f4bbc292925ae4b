#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Qt's variables in the user's environment (HKCU\Environment: any program of the user may write
# it, and every log-on applies it to the elevated orvane.exe) reach the program no more:
# QT_FATAL_WARNINGS=1 does not end it at the first Qt warning, and QT_LOAD_TESTABILITY=1 does not
# make Qt load a qttestability.dll found beside it.
source "$(dirname "$0")/lib.sh"
begin_case environment
[[ -f ${ORVANE_LIBRARY_MARKER_DLL:-} ]] || fail "ORVANE_LIBRARY_MARKER_DLL names no library"

planted=(QT_FATAL_WARNINGS QT_LOAD_TESTABILITY)
remove_planted() {
    local status=$? name
    for name in "${planted[@]}"; do
        wine_reg delete 'HKCU\Environment' /v "$name" /f >/dev/null || true
    done
    return "$status"
}
trap 'remove_planted; end_case' EXIT
for name in "${planted[@]}"; do
    wine_reg add 'HKCU\Environment' /v "$name" /t REG_SZ /d 1 /f >/dev/null ||
        fail "could not set $name in HKCU\\Environment"
done

# A copy of the program with its resources in a folder of its own, the library beside it under
# the name that Qt asks for: the program's own folder is one it loads libraries from.
app=$case_dir/app
mkdir -p "$app"
bin=$(dirname "$ORVANE_BINARY")
cp -r "$ORVANE_BINARY" "$bin/icons" "$bin/orvane_task.xml" "$app/"
cp "$ORVANE_LIBRARY_MARKER_DLL" "$app/qttestability.dll"
ORVANE_BINARY=$app/$(basename "$ORVANE_BINARY")
marker=$case_dir/loaded
step "QT_FATAL_WARNINGS and QT_LOAD_TESTABILITY set, qttestability.dll beside the program"

start_on_laptop orvane ORVANE_LIBRARY_MARKER="$(windows_path "$marker")"
wait_for_window orvane Orvane 60 >/dev/null
wait_for_line orvane "Set mode Balanced: ok" 30
running orvane || fail "the program ended with status $(<"$case_dir/orvane.status")"
[[ ! -e $marker ]] || fail "the program loaded qttestability.dll"
step "the program runs, and loaded no qttestability.dll"
stop_program orvane
