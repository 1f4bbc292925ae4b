#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# orvane.exe --version and --help, with the standard output handed to it (redirected, as from
# a script): the answer there, status 0, and nothing started (no firmware is set, so a start
# would show the "Oh-oh" box and wait).
source "$(dirname "$0")/lib.sh"
begin_case options

answer() {
    local status=0
    (cd "$case_dir" && timeout 60 "$wine" "$ORVANE_BINARY" "$@" >answer.out 2>answer.err \
        </dev/null) || status=$?
    [[ $status == 0 ]] || fail "orvane $* ended with status $status: $(cat "$case_dir/answer.err")"
    tr -d '\r' <"$case_dir/answer.out"
}

version=$(answer --version)
step "--version answered"
[[ $version == "orvane ${ORVANE_VERSION:?}" ]] || fail "--version printed: $version"

help=$(answer --help)
step "--help answered"
[[ $help == "Usage: orvane [options]"$'\n'* ]] || fail "--help printed: $help"
grep -q -- '--minimized' <<<"$help" || fail "--help lists no --minimized: $help"
