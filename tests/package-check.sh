#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user meets it: its control fields and file list, lintian, the launcher
# entry, metadata and manual page it carries, and the program unpacked from it into a private
# root (dpkg-deb -x), which must find its resources there: the "Oh-oh" box of a machine without
# the firmware carries the program's icon, and does not once the resources are taken away.
# Runs inside tests/run-test.sh --desktop:
#   tests/run-test.sh --desktop bash tests/package-check.sh PACKAGE.deb VERSION
set -euo pipefail
tests_dir=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
# shellcheck source=SCRIPTDIR/box.sh
source "$tests_dir/box.sh"

package=${1:?usage: package-check.sh PACKAGE.deb VERSION}
version=${2:?usage: package-check.sh PACKAGE.deb VERSION}
[[ -f $package ]] || { echo "FAIL: no package at $package" >&2; exit 1; }
package=$(realpath "$package")
work=${ORVANE_TEST_ROOT:?run through tests/run-test.sh --desktop}/package-check
root=$work/root
mkdir -p "$work"
cd "$work"
failures=0

fail() {
    echo "FAIL ($1): $2" >&2
    failures=$((failures + 1))
}
pass() { echo "PASS: $1"; }

check_field() { # FIELD EXPECTED (a pattern)
    local value
    value=$(dpkg-deb -f "$package" "$1")
    # shellcheck disable=SC2053 # the expected value is a pattern
    [[ $value == $2 ]] || fail "control" "$1 is \"$value\", expected \"$2\""
}

check_field Package orvane
check_field Version "$version"
check_field Architecture amd64
check_field Section utils
check_field Maintainer '?*<?*@?*>'
check_field Depends '*libc6 (>= *libqt6widgets6 (>= *'
[[ $(basename "$package") == "orvane_${version}_amd64.deb" ]] ||
    fail "control" "file name $(basename "$package")"
((failures > 0)) || pass "control fields"

id=app.orvane.Orvane
expected_files=(
    ./usr/bin/orvane
    ./usr/bin/orvanectl
    "./usr/lib/systemd/user/app-orvane@autostart.service.d/restart.conf"
    ./usr/lib/tmpfiles.d/orvane.conf
    ./usr/lib/udev/rules.d/70-orvane.rules
    "./usr/share/applications/$id.desktop"
    ./usr/share/dbus-1/interfaces/${id}1.xml
    ./usr/share/doc/orvane/changelog.gz
    ./usr/share/doc/orvane/copyright
)
for size in 16 22 24 32 48 64 128 256; do
    expected_files+=("./usr/share/icons/hicolor/${size}x$size/apps/$id.png")
done
expected_files+=(
    ./usr/share/man/man1/orvane.1.gz
    ./usr/share/man/man1/orvanectl.1.gz
    "./usr/share/metainfo/$id.metainfo.xml"
    ./usr/share/orvane/icons/gaugeIcon.png
    ./usr/share/orvane/orvane.desktop
)
# Regular files with their modes; owners are root.
listing=$(dpkg-deb -c "$package")
actual_files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | LC_ALL=C sort)
wanted_files=$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)
[[ $actual_files == "$wanted_files" ]] ||
    fail "files" "$(diff <(echo "$wanted_files") <(echo "$actual_files") | paste -sd ' ')"
[[ $(awk '$2 != "root/root"' <<<"$listing") == "" ]] || fail "files" "an owner other than root"
for program in orvane orvanectl; do
    [[ $(awk -v path="./usr/bin/$program" '$6 == path {print $1}' <<<"$listing") == -rwxr-xr-x ]] ||
        fail "files" "usr/bin/$program is not mode 755"
done
((failures > 0)) || pass "file list"

lintian_out=$work/lintian.out
if lintian --fail-on error,warning --display-info "$package" >"$lintian_out" 2>&1; then
    pass "lintian: no error or warning"
else
    fail "lintian" "$(grep -E '^[EW]:' "$lintian_out" | paste -sd '|')"
fi
# The program runs with the rights of the group that may write the firmware: what Debian's
# hardening flags give it is checked too, although lintian reports most of it as information.
hardening_tags=$(grep -E '^[EWI]: orvane: hardening-' "$lintian_out" || true)
if [[ -z $hardening_tags ]]; then
    pass "lintian: no hardening tag"
else
    fail "hardening" "$(paste -sd '|' <<<"$hardening_tags")"
fi

dpkg-deb -x "$package" "$root"
# lintian no longer reports a missing stack protector: its check function must be imported (not
# grep -q, which would end readelf early and fail the pipe).
readelf --wide --dyn-syms "$root/usr/bin/orvane" | grep ' __stack_chk_fail@' >/dev/null ||
    fail "hardening" "usr/bin/orvane has no stack protector (no __stack_chk_fail)"
desktop-file-validate "$root/usr/share/applications/$id.desktop" ||
    fail "launcher entry" "desktop-file-validate refused it"
grep -qx 'Exec=orvane' "$root/usr/share/applications/$id.desktop" ||
    fail "launcher entry" "no Exec=orvane"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "launcher entry" "no Icon=$id"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.out" ||
    fail "metadata" "$(paste -sd '|' "$work/appstream.out")"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "metadata" "no release entry for $version"
for program in orvane orvanectl; do
    [[ $(lexgrog "$root/usr/share/man/man1/$program.1.gz") == *"$program - "* ]] ||
        fail "manual page" "lexgrog finds no name line in $program.1"
done
# The client links no widget module: it starts as fast as the bus allows.
! readelf --dynamic "$root/usr/bin/orvanectl" | grep -qE 'libQt6(Gui|Widgets)' ||
    fail "client" "usr/bin/orvanectl links a widget module"
zcat "$root/usr/share/man/man1/orvane.1.gz" | grep -qF -- '\-\-minimized' ||
    fail "manual page" "no --minimized"
((failures > 0)) || pass "launcher entry, metadata, manual page"
# The installed autostart template and drop-in, as the user's service manager would take them.
restart_check=0
bash "$tests_dir/autostart-restart-check.sh" "$root/usr/share/orvane/orvane.desktop" \
    "$root/usr/lib/systemd/user/app-orvane@autostart.service.d/restart.conf" \
    "$root/usr/bin/orvane" || restart_check=$?
((restart_check == 0 || restart_check == 77)) ||
    fail "autostart" "the restart on failure does not hold"

# The box's icon, as the window manager would read it: present only when the program found
# its resources.
box_icon_check() { # NAME WANT-ICON(yes/no)
    local name=$1 want=$2 out=$work/$1.out icon=no
    open_box "$out" "$work/$name.err" "$root/usr/bin/orvane"
    if [[ -z $box ]]; then
        fail "$name" "no \"Oh-oh\" box; it printed: $(paste -sd '|' "$out")"
        return
    fi
    xprop -id "$box" _NET_WM_ICON | grep -q '_NET_WM_ICON(CARDINAL) = ' && icon=yes
    answer_box
    [[ $icon == "$want" ]] || fail "$name" "box icon: $icon, expected $want"
    [[ $(cat "$out") == "Starting"$'\n'"Waiting up to 5 s for the laptop's fan device"$'\n'\
"no hwmon device with fan boost control and no platform profile found" ]] ||
        fail "$name" "printed \"$(paste -sd '|' "$out")\""
    ((box_status == 1)) || fail "$name" "exit status $box_status, expected 1"
}

xset r off # a lost key release must not repeat
before=$failures
box_icon_check "unpacked program" yes
mv "$root/usr/share/orvane" "$root/usr/share/orvane.away"
box_icon_check "unpacked program without its resources" no
mv "$root/usr/share/orvane.away" "$root/usr/share/orvane"
((failures > before)) || pass "the unpacked program finds its resources"
((failures == 0))
