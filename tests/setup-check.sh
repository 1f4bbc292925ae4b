#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What scripts/run.sh and scripts/package.sh would install: their package sets, and apt's plan for
# them, with the options the scripts install with, on a minimal Debian (a status file that holds
# only the packages of priority required and apt, with what they depend on, all taken from the
# machine's package lists, not from what this machine has installed). Fails when a run set holds
# a test tool, or the plan a package with a system service (a systemd system unit or an init
# script). Needs apt's package lists; installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}
packages_of() { sed -n 's/^[^:]*: //p' | tr ' ' '\n' | sed '/^$/d' | sort -u; }

# shellcheck source=SCRIPTDIR/../scripts/lib/packages.sh
source scripts/lib/packages.sh

run_sets=$(bash scripts/run.sh --list-packages)
echo "scripts/run.sh installs:"
while read -r set; do echo "  $set"; done <<<"$run_sets"
run_packages=$(packages_of <<<"$run_sets")
# scripts/package.sh installs the run sets and the Debian package's tools.
user_packages=$(bash scripts/deps.sh --package --list | packages_of)

# The test tools: what scripts/test.sh adds, unpacked services included.
test_tools=$(bash scripts/deps.sh --tests --list | packages_of)
[[ -n $test_tools ]] || fail "scripts/deps.sh lists no test tools"
both=$(comm -12 <(echo "$run_packages") <(echo "$test_tools"))
[[ -z $both ]] || fail "scripts/run.sh would install test tools: $(tr "\n" " " <<<"$both")"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# plan STATUS_FILE [APT OPTIONS] PACKAGE...: every package, with its version, that apt would
# install on a machine whose dpkg status is that file.
plan() {
    local status=$1 log=$scratch/apt.log
    shift
    apt-get -s -o Dir::State::status="$status" install "$@" >"$log" 2>&1 ||
        { cat "$log" >&2; fail "apt cannot plan: $*"; }
    sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' "$log" | sort -u
}

# The minimal Debian: the required packages and apt, with their dependencies (never their
# Recommends), as the package lists' candidates, each marked installed.
mapfile -t required < <(apt-cache dumpavail |
    awk 'BEGIN { RS = "" } /(^|\n)Priority: required(\n|$)/ { sub(/\n.*/, ""); sub(/^Package: /, ""); print }' |
    sort -u)
((${#required[@]} > 0)) || fail "no packages of priority required in the package lists (apt-get update?)"
mapfile -t minimal < <(plan /dev/null --no-install-recommends "${required[@]}" apt | cut -d' ' -f1)
apt-cache show --no-all-versions "${minimal[@]}" |
    awk 'BEGIN { RS = ""; ORS = "\n\n" } { sub(/\n/, "\nStatus: install ok installed\n"); print }' \
        >"$scratch/status"
echo "A minimal Debian: ${#minimal[@]} packages (priority required, apt, their dependencies)."

# shellcheck disable=SC2086 # package names are words
added=$(plan "$scratch/status" "${apt_install_options[@]}" $user_packages)
[[ -n $added ]] || fail "apt plans nothing for the scripts' packages (no package lists?)"
echo "On it, scripts/run.sh and scripts/package.sh would add $(wc -l <<<"$added") packages."

# Init scripts that run once at boot and leave nothing running: x11-common's makes the X
# sockets' folder (every X desktop has it), procps's (which cmake needs) loads the sysctl
# settings, which systemd does itself where it is the init.
allowed=(x11-common procps)
unit='^\.?/(usr/)?lib/systemd/system/[^/]+\.(service|socket|timer)$|^\.?/etc/init\.d/.'
downloads=$scratch/downloads
mkdir "$downloads"
services=()
# An installed package's files stand for its candidate's (a point release adds no service); the
# others' come from the package itself.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }')
while read -r package _; do
    [[ " ${allowed[*]} " == *" $package "* ]] && continue
    if grep -qxF "$package" <<<"$installed"; then
        files=$(dpkg-query -L "$package")
    else # not installed here: its file list from the package itself
        (cd "$downloads" && apt-get download -qq "$package" >/dev/null 2>&1) ||
            fail "cannot download $package to read its files"
        files=$(dpkg-deb -c "$downloads/${package}_"*.deb | awk '{ print $6 }')
    fi
    found=$(grep -E "$unit" <<<"$files" | tr '\n' ' ' || true)
    [[ -z $found ]] || services+=("$package ($found)")
done <<<"$added"
((${#services[@]} == 0)) || fail "scripts/run.sh or scripts/package.sh would install system services: ${services[*]}"
echo "No test tool and no system service among them."
