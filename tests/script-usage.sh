#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every script under scripts/ answers --help with its usage on stdout (status 0) and an argument
# it does not take with the same usage on stderr (status 2), before it installs or builds
# anything. A script that missed the argument would start its work: the time limit stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

# expect STATUS STREAM SCRIPT ARGUMENT...: the script ends with STATUS at once and its usage is
# the first line on STREAM (stdout or stderr), nothing on the other.
expect() {
    local status=$1 stream=$2 script=$3 out=$scratch/out err=$scratch/err actual=0
    shift 3
    timeout 20 bash "scripts/$script" "$@" >"$out" 2>"$err" </dev/null || actual=$?
    local shown=$out quiet=$err
    [[ $stream == stdout ]] || { shown=$err; quiet=$out; }
    if ((actual != status)); then
        fail "$script $*: status $actual, not $status ($(head -c 300 "$out" "$err"))"
    elif ! head -n 1 "$shown" | grep -q "^usage: $script"; then
        fail "$script $*: no usage on $stream: $(head -c 300 "$shown")"
    elif [[ -s $quiet ]]; then
        fail "$script $*: more than the usage: $(head -c 300 "$quiet")"
    fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

scripts=()
for script in scripts/*.sh; do scripts+=("${script#scripts/}"); done
((${#scripts[@]} > 0)) || { echo "FAIL: no scripts under scripts/" >&2; exit 1; }
for script in "${scripts[@]}"; do
    expect 0 stdout "$script" --help
    expect 0 stdout "$script" -h
    case $script in
    # Their other arguments go on to another program (Orvane, ctest).
    run.sh | build-windows.sh) ;;
    *) expect 2 stderr "$script" --no-such-option ;;
    esac
done
# Options that take no company, or a second argument where one is taken.
expect 2 stderr run.sh --list-packages --minimized
expect 2 stderr licence-headers.sh --check extra
expect 2 stderr windows-toolchain.sh --no-build --no-build
expect 2 stderr deps.sh --run --bogus

((failures == 0)) || exit 1
echo "Every script under scripts/ answers --help and refuses what it does not take."
