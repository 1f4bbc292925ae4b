# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the bench/ scripts: what makes their figures comparable on a shared machine. Each
# script runs the program and its comparison in turns, at least BENCH_MIN_ROUNDS rounds, and
# prints every figure as its median with the minimum and maximum; the load average is printed
# before and after, and flagged beside the figures when it was above half the cores; with -p
# CPUS (--cpus CPUS) both sides run on the same cores. Every script answers -h and --help with
# its usage: its header comment.

BENCH_MIN_ROUNDS=7
bench_cores=$(nproc)
bench_pin=() # the command prefix that pins a program to the cores asked for (-p), or nothing
bench_cpus= # those cores, as given
bench_load_start=

# STATUS: the script's usage, from its header comment (the lines after the licence, its
# "bench/NAME" synopsis first), on stdout for 0 and on stderr otherwise; exits with STATUS.
bench_usage() {
    local text
    text=$(awk 'FNR <= 2 { next }
        !/^#/ { exit }
        { sub(/^# ?/, "") }
        !seen && /^  bench\// { seen = synopsis = 1; sub(/^  /, "usage: "); print; next }
        synopsis && /^   / { print; next }
        { synopsis = 0; rest[++n] = $0 }
        END {
            # A blank line under the synopsis, then the rest with no blank line twice.
            for (i = 1; i <= n; i++)
                if (rest[i] != "" || (i > 1 && rest[i - 1] != "")) printf "\n%s", rest[i]
            print ""
        }' "$0")
    if (($1 == 0)); then echo "$text"; else echo "$text" >&2; fi
    exit "$1"
}

# ARGUMENTS...: the long options every script takes (--help, --cpus CPUS) in the short form of
# its getopts loop, into bench_args: set -- "${bench_args[@]}".
bench_long_options() {
    bench_args=()
    while (($# > 0)); do
        case $1 in
        --help) bench_args+=(-h) ;;
        --cpus) bench_args+=(-p) ;;
        --cpus=*) bench_args+=(-p "${1#--cpus=}") ;;
        --) bench_args+=("$@") && return ;;
        --*) echo "${0##*/}: unknown option $1" >&2 && bench_usage 2 ;;
        *) bench_args+=("$1") ;;
        esac
        shift
    done
}

# OPTION VALUE: the options every script's getopts loop shares: -h, -p CPUS, and what getopts
# refused (it has said why).
bench_common_option() {
    case $1 in
    h) bench_usage 0 ;;
    p) bench_pin_to "$2" ;;
    *) bench_usage 2 ;;
    esac
}

# CPUS (a taskset list such as 2-5): every program measured from now on runs on those cores.
bench_pin_to() {
    command -v taskset >/dev/null || { echo "taskset is missing (util-linux)" >&2; exit 2; }
    taskset -c "$1" true 2>/dev/null || { echo "not a usable CPU list: $1" >&2; exit 2; }
    bench_pin=(taskset -c "$1")
    # shellcheck disable=SC2034 # read by the scripts, which pass it on
    bench_cpus=$1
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

# BEFORE AFTER (load average lines): the line printed under the figures of a set of rounds.
bench_rounds_load() {
    echo "  load average before / after these rounds: $1 / $2$(bench_load_note "$1" "$2")"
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

# Waits until the program's control service answers on the session bus (up to 15 s).
bench_wait_for_service() {
    for _ in $(seq 150); do
        busctl --user get-property app.orvane.Orvane /app/orvane/Orvane app.orvane.Orvane1 \
            Mode >/dev/null 2>&1 && return
        sleep 0.1
    done
    echo "the program's control service did not come up" >&2
    exit 1
}

# LABEL PROGRAM_MEDIAN BARE_MEDIAN: a row of a table of both sides and their ratio.
bench_row() {
    printf '%-40s %-34s %-34s %s\n' "$1" "$2" "$3" "$(bench_ratio "$2" "$3")"
}

# PROGRAM_MEDIAN BARE_MEDIAN: their ratio as "1.23x", or "-".
bench_ratio() {
    awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN {
        if (a != "-" && b != "-" && b > 0) printf "%.2fx", a / b; else printf "-" }'
}
