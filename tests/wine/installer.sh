#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows packages as users get them. The portable zip holds the program, its resources,
# LICENSE and README. The installer, run silently (/S) into a folder whose name has a space and
# a non-ASCII letter, installs the program with its resources, a Start-menu entry (and no
# Uninstall shortcut) and an uninstaller entry with the keys the Settings read; the installed
# program starts (without the laptop's firmware: its "Oh-oh" box, status 1); the silent
# uninstaller leaves no file of the program behind, neither in its folder nor its lock file in
# the profile's temporary folder, and keeps the user's settings and no registry key of the
# program. Nothing reaches this account's
# desktop menus (Wine's winemenubuilder is off in the tests' prefix). When the packages were
# signed (ORVANE_SIGN_CA names the certificate to trust), the installed program and uninstaller
# carry valid signatures.
source "$(dirname "$0")/lib.sh"
begin_case installer

installer=${ORVANE_WINE_INSTALLER:?the installer to test}
zip=${installer%.exe}.zip
[[ -f $installer && -f $zip ]] || fail "no installer and zip at ${installer%.exe}.{exe,zip}"

top=$(basename "${zip%.zip}")
zip_files=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort | paste -sd ' ')
expected="$top/LICENSE.txt $top/README.txt $top/bin/icons/gaugeIcon.png"
expected+=" $top/bin/orvane.exe $top/bin/orvane_task.xml $top/bin/orvanectl.exe"
[[ $zip_files == "$expected" ]] || fail "the zip holds \"$zip_files\", expected \"$expected\""
step "zip checked"

folder_name='Orvane Tëst'
target=$WINEPREFIX/drive_c/Program\ Files/$folder_name
start_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Orvane
rm -rf "$target"
# winemenubuilder would write here (the freedesktop menu standard's locations).
export XDG_CONFIG_HOME=$case_dir/config XDG_DATA_HOME=$case_dir/data
install_silently "$installer" "$folder_name" || fail "the installer failed"
step "installed"
menus=$(find "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" -type f 2>/dev/null | paste -sd ' ' || true)
[[ -z $menus ]] || fail "the installer reached the desktop's menus: $menus"
if [[ -n ${ORVANE_SIGN_CA:-} ]]; then
    for file in bin/orvane.exe bin/orvanectl.exe Uninstall.exe; do
        osslsigncode verify -CAfile "$ORVANE_SIGN_CA" -in "$target/$file" >"$case_dir/verify.log" 2>&1 ||
            fail "$file has no valid signature: $(paste -sd ' ' "$case_dir/verify.log")"
    done
    step "signatures verified"
fi
for file in bin/orvane.exe bin/orvanectl.exe bin/icons/gaugeIcon.png bin/orvane_task.xml LICENSE.txt \
    Uninstall.exe; do
    [[ -f $target/$file ]] || fail "no $file in $target"
done
[[ -f $start_menu/Orvane.lnk ]] || fail "no Start-menu entry in $start_menu"
[[ ! -e $start_menu/Uninstall.lnk ]] || fail "an Uninstall shortcut in $start_menu"
# The uninstall entry's values as Windows documents them ("Uninstall Registry Key"): the
# commands quoted, the size a DWORD in KB. reg prints in the console's code page, which turns
# the folder's non-ASCII letter into other bytes: both sides have every such run as "?".
entry=$(wine_reg query "$uninstall_key")
ascii() { LC_ALL=C sed 's/[^ -~]\+/?/g'; }
value_of() { sed -n "s/^    $1 \+REG_[A-Z_]\+ \+//p" <<<"$entry" | ascii; }
expect_value() { # NAME VALUE
    local actual expected
    actual=$(value_of "$1")
    expected=$(ascii <<<"$2")
    [[ $actual == "$expected" ]] || fail "$1 in $uninstall_key is \"$actual\", not \"$expected\""
}
uninstaller="\"C:\\Program Files\\$folder_name\\Uninstall.exe\""
expect_value UninstallString "$uninstaller"
expect_value QuietUninstallString "$uninstaller /S"
expect_value URLInfoAbout https://orvane.app
expect_value HelpLink https://orvane.app
estimated=$(value_of EstimatedSize)
size_kb=$(du -sk "$target" | cut -f1)
[[ $estimated == 0x* ]] && ((estimated > size_kb / 2 && estimated < size_kb * 2)) ||
    fail "EstimatedSize is \"$estimated\"; the folder holds $size_kb KB"

export ORVANE_BINARY=$target/bin/orvane.exe
start_program installed ORVANE_FIRMWARE=sim
box=$(wait_for_window installed Oh-oh 30)
step "installed program shows its box"
answer_box "$box" || fail "could not answer the box"
status=$(exit_status installed)
[[ $status == 1 ]] || fail "exit status $status, expected 1"
has_line installed Starting || fail "it did not print \"Starting\""
lock_name="C-Program Files-$folder_name-bin-orvane.lock"
lock=$(compgen -G "$WINEPREFIX/drive_c/users/*/AppData/Local/Temp/$lock_name") ||
    fail "no lock file $lock_name in the profile's temporary folder"

# A setting of the user's, which the uninstaller must keep.
wine_reg add "$settings_key" /v kept /t REG_SZ /d yes /f >/dev/null
uninstall_silently "$target"
step "uninstalled"
[[ ! -e $start_menu ]] || fail "the Start-menu entry is left: $start_menu"
[[ ! -e $lock ]] || fail "the lock file is left: $lock"
! wine_reg query "$uninstall_key" >/dev/null || fail "the uninstaller entry is left"
wine_reg query "$settings_key" /v kept | grep -q yes || fail "the user's settings were removed"
! wine_reg query "$vendor_key" >/dev/null || fail "the uninstaller left $vendor_key"

