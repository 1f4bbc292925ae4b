# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the bench/ scripts: what makes their figures comparable on a shared machine. Each
# script runs the program and its comparison in turns, at least BENCH_MIN_ROUNDS rounds, and
# prints every figure as its median with the minimum and maximum; the load average is printed
# before and after, and flagged beside the figures when it was above half the cores; with -p
# both sides run on the same cores.

BENCH_MIN_ROUNDS=7
bench_cores=$(nproc)
bench_pin=() # the command prefix that pins a program to the cores asked for (-p), or nothing
bench_load_start=

# CPUS (a taskset list such as 2-5): every program measured from now on runs on those cores.
bench_pin_to() {
    command -v taskset >/dev/null || { echo "taskset is missing (util-linux)" >&2; exit 2; }
    taskset -c "$1" true 2>/dev/null || { echo "not a usable CPU list: $1" >&2; exit 2; }
    bench_pin=(taskset -c "$1")
}

# ROUNDS: refuses fewer rounds than the medians need to hold on a loaded machine.
bench_check_rounds() {
    if ! [[ $1 =~ ^[0-9]+$ ]] || (($1 < BENCH_MIN_ROUNDS)); then
        echo "at least $BENCH_MIN_ROUNDS rounds are needed for a median that holds (got $1)" >&2
        exit 2
    fi
}

bench_loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# The header line: machine, cores, pinning and the load average now (kept for bench_end).
bench_begin() {
    bench_load_start=$(bench_loadavg)
    echo "== machine: $(hostname), $bench_cores CPUs," \
        "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); $(date -u '+%F %H:%M UTC')"
    echo "== pinned: ${bench_pin[*]:-no (taskset with -p CPUS)}"
    echo "== load average before: $bench_load_start"
}

# The footer line: the load average after, and whether the figures were taken on a busy machine.
bench_end() {
    local after
    after=$(bench_loadavg)
    echo "== load average after: $after$(bench_load_note "$bench_load_start" "$after")"
}

# BEFORE AFTER (load average lines): a note when either one-minute figure was above half the
# cores, to be printed beside figures taken in between; nothing otherwise.
bench_load_note() {
    awk -v a="${1%% *}" -v b="${2%% *}" -v cores="$bench_cores" 'BEGIN {
        if (a > cores / 2 || b > cores / 2)
            printf "  [LOADED: load average %s to %s, above half the %d cores]", a, b, cores }'
}

# Reads numbers, one a line: "median (min MIN, max MAX)", or "-" for none; three decimals for
# figures below 10 (CPU milliseconds a second), one above.
bench_median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "-"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        f = m < 10 && m > -10 ? "%.3f" : "%.1f"
        printf f " (min " f ", max " f ")", m, v[1], v[NR] }'
}

# PROGRAM_MEDIAN BARE_MEDIAN: their ratio as "1.23x", or "-".
bench_ratio() {
    awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN {
        if (a != "-" && b != "-" && b > 0) printf "%.2fx", a / b; else printf "-" }'
}
