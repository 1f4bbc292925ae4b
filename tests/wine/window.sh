#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# On the simulated laptop, orvane.exe shows its window, makes the start-up calls to the firmware
# in their order, and after its first tick keeps its settings in the user's registry.
source "$(dirname "$0")/lib.sh"
begin_case window

start_on_laptop orvane
window=$(wait_for_window orvane Orvane 30)
step "window shown"
wait_until_drawn "$window" 64 0 10 "the main window"
screenshot "$case_dir/window.png" "$window"
screenshot "$case_dir/screen.png"
step "window drawn, screenshots taken"

# The calls before the first tick's: discovery, the Balanced patch probe, Balanced applied, the
# first update. Later ticks append their reads.
expected=$wine_tests_dir/laptop-startup.log
log=$case_dir/orvane.firmware.log
count=$(wc -l <"$expected")
logged_startup() { [[ -f $log ]] && (($(wc -l <"$log") >= count)); }
wait_until 10 logged_startup ||
    fail "the firmware log has fewer than the $count start-up calls"
head -n "$count" "$log" | tr -d '\r' | diff -u "$expected" - ||
    fail "the start-up calls differ from $expected"

mapfile -t lines < <(output_lines orvane)
[[ ${lines[0]} == Starting ]] || fail "first line \"${lines[0]}\", expected \"Starting\""
has_line orvane 'Settings location: \HKEY_CURRENT_USER\Software\orvane.app\DOVO' ||
    fail "the settings are not in the user's registry: $(output_lines orvane | paste -sd '|')"
has_line orvane "Set mode Balanced: ok" || fail "Balanced was not applied"

# Qt keeps each level of a key as a registry key: app\fan\cpu holds "speed".
settings() {
    wine_reg query "$settings_key" /s |
        awk '/^HKEY/ { key = $0; sub(/^HKEY_CURRENT_USER\\Software\\orvane.app\\DOVO\\/, "", key) }
             NF == 3 { print key "\\" $1, $2, $3 }' | sort
}
stored_all() { (($(settings | wc -l) >= 12)); }
wait_until 15 stored_all || fail "the twelve settings were not stored: $(settings | paste -sd '|')"
step "settings stored"
diff -u - <(settings) <<'END' || fail "the stored settings differ"
app\failsafe_is_on_flag REG_SZ true
app\fan\cpu\curve REG_SZ 40:20,60:40,75:80,85:120
app\fan\cpu\follows REG_SZ slider
app\fan\cpu\speed REG_DWORD 0x3c
app\fan\cpu\threshold_temp REG_DWORD 0x5f
app\fan\gpu\curve REG_SZ 40:20,60:40,75:80,85:120
app\fan\gpu\follows REG_SZ slider
app\fan\gpu\speed REG_DWORD 0x3c
app\fan\gpu\threshold_temp REG_DWORD 0x55
app\fan\hysteresis REG_SZ 3
app\fan\response REG_SZ 5
app\mode REG_SZ Balanced
END

running orvane || fail "the program ended: status $(<"$case_dir/orvane.status")"
stop_program orvane
