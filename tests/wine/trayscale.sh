#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tray icon at 100, 125, 150 and 200 % (96, 120, 144, 192 DPI, Wine's LogPixels): at each,
# the shell must show the digits as drawn at the size it asks for, SM_CXSMICON (16, 20, 24 and
# 32 px), not a larger picture shrunk to it. Each scale gets a Wine desktop of its own, so its
# shell starts at that scale as after a log-on.
source "$(dirname "$0")/lib.sh"
begin_case trayscale

probe=${ORVANE_TRAY_SCALE_PROBE:?the tray icon probe (tray_scale_win.cpp)}
desktop_key='HKCU\Control Panel\Desktop'
# Every other test runs at Wine's default, 96 DPI.
restore_dpi() { wine_reg delete "$desktop_key" /v LogPixels /f >/dev/null || true; }
restore_dpi

for scale in 96:1 120:1.25 144:1.5 192:2; do
    dpi=${scale%%:*}
    result=$case_dir/$dpi
    mkdir -p "$result"
    wine_reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    # Started in a new desktop by that desktop's shell, it answers in its folder.
    "$wine" explorer "/desktop=orvane-tray-$dpi,640x480" "$(windows_path "$probe")" \
        -platform windows "${scale#*:}" "$(windows_path "$result")" </dev/null >/dev/null 2>&1 &
    launcher=$!
    if ! wait_until 60 test -s "$result/status"; then
        restore_dpi
        fail "$dpi DPI: the probe gave no answer"
    fi
    wait "$launcher" || true
    output=$(tr -d '\r' <"$result/output" | paste -sd '|')
    case $(<"$result/status") in
    0) step "$dpi DPI: $output" ;;
    2) restore_dpi; fail "$dpi DPI: not the display scale ${scale#*:}: $output" ;;
    *) restore_dpi; fail "$dpi DPI: the shell does not show the icon as drawn at its size" \
        "($output); see $result/screen.png and expected.png" ;;
    esac
done
restore_dpi
