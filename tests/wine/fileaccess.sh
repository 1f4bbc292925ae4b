#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The elevated orvane.exe opens no file outside its install folder, the Windows folder and the
# user's own files of it (settings and log folder, the lock in the temporary folder): not the
# static toolkit's build prefix, which it carries and which on a user's machine any user may
# create (C:\tmp\...), for qtlogging.ini, plug-ins or translations. Wine's file trace
# (WINEDEBUG=+file: every NtCreateFile, NtOpenFile and attribute query with its name) lists what
# it opens from its start to a running window.
source "$(dirname "$0")/lib.sh"
begin_case fileaccess

prefix=$(strings -a "$ORVANE_BINARY" | sed -n 's/^qt_prfxpath=//p' | head -n 1)
[[ -n $prefix ]] || fail "no install prefix of the toolkit found in $ORVANE_BINARY"
# As Windows reads that path: a folder of the current drive.
prefix_windows=${prefix//\//\\}

start_on_laptop orvane WINEDEBUG=+file
wait_for_window orvane Orvane 60 >/dev/null
wait_for_line orvane "Set mode Balanced: ok" 30
stop_program orvane
step "started and traced"

opened=$(grep -oaE 'name=L"[^"]*"' "$case_dir/orvane.err" | sort -u || true)
[[ -n $opened ]] || fail "the trace names no file: $(head -c 300 "$case_dir/orvane.err")"
under_prefix=$(grep -iF -- "${prefix_windows//\\/\\\\}" <<<"$opened" || true)
[[ -z $under_prefix ]] || fail "opened under the toolkit's build prefix $prefix: $under_prefix"
step "nothing opened under $prefix ($(wc -l <<<"$opened") names traced)"

# Beside those: pipes, Wine's own files, and what the test gives it (its working folder, the
# simulated firmware's profile and log).
allowed=("C:\\windows\\" "$(windows_path "$(dirname "$ORVANE_BINARY")")\\"
         "\\AppData\\Local\\orvane.app" "\\AppData\\Local\\Temp"
         "pipe\\" "Z:\\usr\\share\\wine\\" "$(windows_path "$case_dir")\\"
         "$(windows_path "$wine_tests_dir/laptop.json")")
others=$opened
for place in "${allowed[@]}"; do
    others=$(grep -viF -- "${place//\\/\\\\}" <<<"$others" || true)
done
[[ -z $others ]] || fail "opened elsewhere: $others"
step "everything opened lies in the allowed places"
