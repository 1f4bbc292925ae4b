#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What scripts/run.sh would install: its package sets, and apt's plan for them on a base Debian
# (the packages of priority required, important and standard, as apt would resolve them from
# nothing). Fails when a set holds a test tool, or the plan a package with a system service (a
# systemd system unit or an init script). Needs apt's package lists; installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}
packages_of() { sed -n 's/^[^:]*: //p' | tr ' ' '\n' | sed '/^$/d' | sort -u; }

run_sets=$(bash scripts/run.sh --list-packages)
echo "scripts/run.sh installs:"
while read -r set; do echo "  $set"; done <<<"$run_sets"
run_packages=$(packages_of <<<"$run_sets")

# The test tools: what scripts/test.sh adds, unpacked services included.
test_tools=$(bash scripts/deps.sh --tests --list | packages_of)
[[ -n $test_tools ]] || fail "scripts/deps.sh lists no test tools"
both=$(comm -12 <(echo "$run_packages") <(echo "$test_tools"))
[[ -z $both ]] || fail "scripts/run.sh would install test tools: $(tr "\n" " " <<<"$both")"

# apt's plan from an empty status: every package, with its version, that a machine with nothing
# would get.
plan() {
    apt-get -s -o Dir::State::status=/dev/null install "$@" 2>/dev/null |
        sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' | sort -u
}
mapfile -t base < <(dpkg-query -W -f='${Package} ${Priority}\n' |
    awk '$2 == "required" || $2 == "important" || $2 == "standard" { print $1 }')
((${#base[@]} > 0)) || fail "no base packages (required, important, standard) on this machine"
base_plan=$(plan "${base[@]}")
# shellcheck disable=SC2086 # package names are words
added=$(comm -13 <(echo "$base_plan") <(plan "${base[@]}" $run_packages))
[[ -n $added ]] || fail "apt plans nothing for scripts/run.sh's packages (no package lists?)"
echo "On a base Debian, apt would add $(wc -l <<<"$added") packages."

# x11-common's init script only makes the X sockets' folder at boot; every X desktop has it.
allowed=(x11-common)
unit='^\.?/(usr/)?lib/systemd/system/[^/]+\.(service|socket|timer)$|^\.?/etc/init\.d/.'
downloads=$(mktemp -d)
trap 'rm -rf "$downloads"' EXIT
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
((${#services[@]} == 0)) || fail "scripts/run.sh would install system services: ${services[*]}"
echo "No test tool and no system service among them."
