#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A stored value in Qt's serialized form, binary data in the registry as any program of the user
# can write it there: a list nested 100,000 deep, which Qt's own registry reader decodes until
# the stack overflows. orvane.exe tells the value, loads the rest of the store and runs on.
source "$(dirname "$0")/lib.sh"
begin_case store

# "@Variant(" and the value in QDataStream's format of version Qt_4_0 (each level the type id of
# a list, 9, and its count, as 32-bit big-endian numbers), each character one UTF-16 code unit,
# as Qt takes binary data; in the .reg file format of regedit (REGEDIT4, hex: for REG_BINARY).
python3 - "$case_dir/store.reg" <<'PYTHON'
import sys
text = "@Variant(" + "\0\0\0\x09\0\0\0\x01" * 100000 + "\0\0\0\x09\0\0\0\0)"
data = text.encode("utf-16-le")
lines = [",".join(f"{b:02x}" for b in data[i:i + 25]) for i in range(0, len(data), 25)]
with open(sys.argv[1], "w", newline="\r\n") as reg:
    reg.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\orvane.app\\DOVO\\app]\n")
    reg.write('"mode"="G_Mode"\n\n')
    reg.write("[HKEY_CURRENT_USER\\Software\\orvane.app\\DOVO\\app\\fan\\cpu]\n")
    reg.write('"speed"=hex:' + ",\\\n  ".join(lines) + "\n")
PYTHON
"$wine" regedit /s "$(windows_path "$case_dir/store.reg")" </dev/null >/dev/null 2>&1 ||
    fail "regedit could not import the value"
step "value stored"

start_on_laptop orvane
told='Stored app/fan/cpu/speed "@Variant(\u0000\u0000\u0000\u0009'
told_line() { output_lines orvane | grep -qF -- "$told"; }
wait_until 30 told_line ||
    fail "the value was not told; it printed: $(output_lines orvane | cut -c1-200 | paste -sd '|')"
step "value told"
running orvane || fail "orvane ended after telling the value"
has_line orvane "Set mode G_Mode: ok" || fail "the stored mode was not loaded"
