#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Updating the installed program with the installer of the next version, silently (/S), as a
# user's update does:
# - while Orvane runs in G mode: the installer ends it through its exit path (the firmware left
#   in Balanced, status 0), replaces every file with the next version's, keeps the enabled
#   log-on task and starts the program again;
# - with the log-on task disabled and Orvane not running: the task stays disabled;
# - a real uninstall removes the task and leaves no registry key of the program;
# - an Orvane that does not end, or an executable still in use (a copy running in another
#   session), stops the update with status 2 before anything is removed, and nothing is killed.
# The running program is the test build (simulated firmware, its calls logged) put in place of
# the installed executable; the one started again is the next version's release build, which
# shows its missing-firmware box.
source "$(dirname "$0")/lib.sh"
begin_case update

installer=${ORVANE_WINE_INSTALLER:?the installer of this version}
next_packages=${ORVANE_WINE_NEXT_PACKAGES:?the folder of the next version installer}
test_build=${ORVANE_WINE_TEST_BUILD_BINARY:?orvane.exe of the test build}
refuser=${ORVANE_END_REFUSER:?the program that cannot be ended}
next_installer=$(find "$next_packages" -maxdepth 1 -name 'orvane-*-windows-x64.exe' | head -n1)
[[ -f $installer && -f $next_installer ]] || fail "no installers at $installer and in $next_packages"
next_version=$(basename "$next_installer" -windows-x64.exe)
next_version=${next_version#orvane-}
# What the next installer holds, as CPack staged it (stripped, signed where signing is on).
next_staged=$(find "$next_packages/_CPack_Packages" -path '*/NSIS/*' -type d -name "orvane-$next_version-windows-x64" | head -n1)
[[ -d $next_staged ]] || fail "no staged files of the next installer in $next_packages/_CPack_Packages"

folder_name='Orvane Update'
target=$WINEPREFIX/drive_c/Program\ Files/$folder_name
# Where the Task Scheduler keeps each registered task's definition.
task_file=$WINEPREFIX/drive_c/windows/system32/tasks/ORVANE

# The log-on task as "Enable autorun" registers it: the installed template with the account and
# the executable filled in. ENABLED is its Settings/Enabled (Task Scheduler schema): false is a
# task the user disabled.
register_task() { # ENABLED
    local definition=$case_dir/task.xml
    sed -e "s|<!--USER_ID-->|$(whoami)|" -e "s|<!--EXE_FILE_PATH-->|C:\\\\Program Files\\\\$folder_name\\\\bin\\\\orvane.exe|" \
        "$target/bin/orvane_task.xml" |
        awk -v enabled="$1" '/<Settings>/ { in_settings = 1 } /<\/Settings>/ { in_settings = 0 }
             in_settings && /^    <Enabled>/ { sub(/true|false/, enabled) } { print }' >"$definition"
    "$wine" schtasks /delete /tn ORVANE /f </dev/null >/dev/null 2>&1 || true
    "$wine" schtasks /create /xml "$(windows_path "$definition")" /tn ORVANE </dev/null >/dev/null 2>&1 ||
        fail "could not register the log-on task"
    [[ $(task_enabled) == "$1" ]] || fail "the registered task reads as enabled=$(task_enabled)"
}

task_enabled() {
    [[ -f $task_file ]] || { echo none; return; }
    sed -n '/<Settings>/,/<\/Settings>/p' "$task_file" | tr -d '\r' |
        sed -n 's|^    <Enabled>\(.*\)</Enabled>$|\1|p'
}

rm -rf "$target"
"$wine" schtasks /delete /tn ORVANE /f </dev/null >/dev/null 2>&1 || true

# --- an update while Orvane runs, its task enabled ---
install_silently "$installer" "$folder_name" || fail "the installer of this version failed"
register_task true
cp "$test_build" "$target/bin/orvane.exe"
wine_reg add "$settings_key\\app" /v mode /t REG_SZ /d G_Mode /f >/dev/null
export ORVANE_BINARY=$target/bin/orvane.exe
start_on_laptop orvane
wait_for_window orvane Orvane 30 >/dev/null
wait_for_line orvane "Set mode G_Mode: ok" 10
step "this version installed and running in G mode"

# No /D: the update goes where the installed version is.
install_silently "$next_installer" || fail "the update failed with status $?: $(tr -d '\r' <"$case_dir/install.out")"
step "updated"
status=$(exit_status orvane 5)
[[ $status == 0 ]] || fail "the running program ended with status $status, expected 0"
mapfile -t lines < <(output_lines orvane)
[[ $(printf '%s\n' "${lines[@]: -3}") == $'exit\nSet mode Balanced: ok\nCleanup: done' ]] ||
    fail "it did not take its exit path: $(output_lines orvane | paste -sd '|')"
# The laptop takes Balanced as code 160.
last=$(tr -d '\r' <"$case_dir/orvane.firmware.log" | grep '^Thermal_Control ' | tail -n1)
[[ $last == 'Thermal_Control 0x0000A001 -> 0' ]] ||
    fail "the firmware's last control call is \"$last\", not Balanced"

while IFS= read -r -d '' file; do
    relative=${file#"$next_staged"/}
    cmp -s "$file" "$target/$relative" || fail "$relative is not the next version's"
done < <(find "$next_staged" -type f -print0)
wine_reg query "$uninstall_key" /v DisplayVersion | grep -q " $next_version\$" ||
    fail "the uninstaller entry does not name $next_version"
[[ $(task_enabled) == true ]] || fail "the enabled log-on task is now: $(task_enabled)"
step "every file replaced, the task kept enabled"

# Started again, the release build without the laptop's firmware shows its box.
restarted=
restarted_shown() {
    restarted=$(xdotool search --onlyvisible --name '^Oh-oh$' 2>/dev/null | head -n1)
    [[ -n $restarted ]]
}
gone() { ! kill -0 "$1" 2>/dev/null; }
wait_until 30 restarted_shown || fail "the updated program was not started again"
restarted_pid=$(xdotool getwindowpid "$restarted")
answer_box "$restarted" || fail "could not answer the restarted program's box"
wait_until 15 gone "$restarted_pid" || {
    kill -KILL "$restarted_pid" 2>/dev/null || true
    fail "the restarted program did not end after its box"
}
step "started again"

# --- a real uninstall ---
uninstall_silently "$target"
[[ $(task_enabled) == none ]] || fail "the uninstaller left the log-on task"
! wine_reg query "$uninstall_key" >/dev/null || fail "the uninstaller entry is left"
! wine_reg query "$vendor_key" >/dev/null || fail "the uninstaller left $vendor_key"
step "uninstalled: no task, no key"

# --- an update with the task disabled ---
install_silently "$installer" "$folder_name" || fail "the installer of this version failed"
register_task false
install_silently "$next_installer" || fail "the second update failed"
[[ $(task_enabled) == false ]] || fail "the disabled log-on task is now: $(task_enabled)"
step "the disabled task kept disabled"

# --- updates that must not start ---
installed_version=$(wine_reg query "$uninstall_key" /v DisplayVersion | awk '$1 == "DisplayVersion" { print $3 }')
installed_sum=$(sha256sum <"$target/bin/orvane.exe")
start_refuser() { # NAME ARGUMENTS...
    local name=$1
    shift
    "$wine" "$refuser" "$@" </dev/null >"$case_dir/$name.out" 2>&1 &
    refuser_pid=$!
    wait_until 15 grep -q ready "$case_dir/$name.out" || fail "$name: the refusing program did not start"
}
unchanged() { # NAME: the update stopped with status 2 and left the installed version whole
    local name=$1 status=0
    install_silently "$next_installer" || status=$?
    [[ $status == 2 ]] || fail "$name: the update ended with status $status, expected 2"
    kill -0 "$refuser_pid" 2>/dev/null || fail "$name: the program in the way was ended"
    kill -KILL "$refuser_pid"
    wait "$refuser_pid" 2>/dev/null || true
    wine_reg query "$uninstall_key" /v DisplayVersion | grep -q " $installed_version\$" ||
        fail "$name: the installed version is no longer recorded"
    [[ -f $target/Uninstall.exe && $(sha256sum <"$target/bin/orvane.exe") == "$installed_sum" ]] ||
        fail "$name: the installed version was changed"
    [[ $(task_enabled) == false ]] || fail "$name: the log-on task is now: $(task_enabled)"
}
start_refuser in-use hold "C:\\Program Files\\$folder_name\\bin\\orvane.exe"
unchanged "executable in use"
step "an executable in use stops the update"
# The installer waits 30 s for the program's end.
start_refuser not-ending window
unchanged "a program that does not end"
step "a program that does not end stops the update"
uninstall_silently "$target"
