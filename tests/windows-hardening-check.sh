#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What orvane.exe, which runs elevated, carries against memory faults: the PE header's
# DllCharacteristics ask Windows for address-space randomisation with 64-bit entropy and a
# non-executable stack and heap, and the stack protector is built in. The program is linked
# statically and stripped, so the protector shows as its failure report, which the linker adds
# only for code that calls it.
#   tests/windows-hardening-check.sh OBJDUMP ORVANE.EXE
set -euo pipefail
objdump=${1:?usage: windows-hardening-check.sh OBJDUMP ORVANE.EXE}
exe=${2:?usage: windows-hardening-check.sh OBJDUMP ORVANE.EXE}
[[ -f $exe ]] || { echo "FAIL: no program at $exe" >&2; exit 1; }
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# objdump -p names every flag that is set on a line of its own below the value.
header=$("$objdump" -p "$exe")
characteristics=$(sed -n '/^DllCharacteristics/,/^[^[:space:]]/p' <<<"$header" | awk 'NR > 1 {print $1}')
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qx "$flag" <<<"$characteristics" || fail "$exe: DllCharacteristics without $flag"
done
# Not grep -q: grep ending early would fail the pipe.
LC_ALL=C grep -c -a -F '*** stack smashing detected ***' "$exe" >/dev/null ||
    fail "$exe: no stack protector (no __stack_chk_fail linked in)"
((failures == 0)) && echo "PASS: $exe: DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT, stack protector"
((failures == 0))
