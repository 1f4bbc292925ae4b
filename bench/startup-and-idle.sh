#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time, idle cost and memory of the real program, started as a user starts it, on the
# simulated laptop, on a private X server with a tray host and a notification daemon, side by
# side with the plain Qt program of the same shape (bench/bare); then the start-up of both
# natively on Wayland.
#
#   bench/startup-and-idle.sh [-n RUNS] [-i IDLE_SECONDS] [-s SETTLE_SECONDS] [-b BINARY]
#                             [-B COMPARISON_BINARY] [-c CALLGRIND_BINARY] [-t CALLGRIND_SECONDS]
#                             [-r TREND_SECONDS] [-k KEEP_DIR] [-p CPUS] [-f FIRMWARE] [-L]
#                             [-x | -w]
#
# -n the rounds (10, at least 7), -i each idle interval (10), -s the settle time before it (2),
# -b the program (build/bench/bin/orvane), -B what it is compared with (orvane-bare beside it;
# orvane-floor is the least a Qt window with text and a tray icon costs), -p (--cpus) both
# sides pinned to these cores (a taskset list), -f the program's ORVANE_FIRMWARE (sim, the
# simulated laptop whose readings move; sim:tests/fixtures/steady-readings.json holds them
# still), -L both sides on the laptop umockdev emulates from tests/fixtures (for the release
# build, which takes no simulated firmware; the X part only), -x only the X server's part, -w
# only the start-up on Wayland, -c a callgrind run of this program and of orvane-bare beside
# it, -t its interval (10), -r the resident size over this long an idle, -k keep the raw data
# here. Without a private desktop it runs itself through tests/run-test.sh --desktop, then
# --wayland. Nothing here passes or fails on a number: it only reports. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

runs=10
idle=10
firmware=sim
settle=2
binary=$repo/build/bench/bin/orvane
bare=
callgrind_binary=
callgrind_seconds=10
trend=0
keep=
parts=both
laptop=
bench_long_options "$@"
set -- "${bench_args[@]}"
while getopts n:i:s:b:B:c:t:r:k:p:f:Lxwh option; do
    case $option in
    n) runs=$OPTARG ;;
    i) idle=$OPTARG ;;
    s) settle=$OPTARG ;;
    b) binary=$(realpath -m "$OPTARG") ;;
    B) bare=$(realpath -m "$OPTARG") ;;
    x) parts=x ;;
    w) parts=wayland ;;
    c) callgrind_binary=$(realpath -m "$OPTARG") ;;
    t) callgrind_seconds=$OPTARG ;;
    r) trend=$OPTARG ;;
    k) keep=$(realpath -m "$OPTARG") ;;
    f) firmware=$OPTARG && [[ $firmware == sim:* ]] && firmware=sim:$(realpath -m "${OPTARG#sim:}") ;;
    L) laptop=1 ;;
    *) bench_common_option "$option" "${OPTARG:-}" ;;
    esac
done
shift $((OPTIND - 1))
(($# == 0)) || bench_usage 2
bench_check_rounds "$runs"
# The Wayland part finds the window by its process, which umockdev-run is not.
[[ -z $laptop ]] || parts=x

# The bare program of the same build, unless named.
[[ -n $bare ]] || bare=$(dirname "$binary")/orvane-bare
for program in "$binary" "$bare"; do
    if [[ ! -x $program ]]; then
        echo "no program at $program; build it first:" >&2
        echo "  cmake --preset bench && cmake --build --preset bench" >&2
        exit 2
    fi
done
if [[ -n $callgrind_binary && ! -x $callgrind_binary ]]; then
    echo "no program at $callgrind_binary; a RelWithDebInfo build names the program's functions:" >&2
    echo "  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo" \
        "-DORVANE_SIMULATED_FIRMWARE=ON && cmake --build build-bench --target orvane" >&2
    exit 2
fi
needed=(cc)
[[ -n $laptop ]] && needed+=(umockdev-run)
[[ -n $callgrind_binary ]] && needed+=(valgrind callgrind_control callgrind_annotate)
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

# Inside tests/run-test.sh --desktop or --wayland the test root is set; anywhere else, get
# such a desktop first: X for everything, then Wayland for the start-up.
if [[ -z ${ORVANE_TEST_ROOT:-} ]]; then
    common=(-n "$runs" -b "$binary" -B "$bare" ${keep:+-k "$keep"} ${bench_cpus:+-p "$bench_cpus"}
        -f "$firmware" ${laptop:+-L})
    status=0
    if [[ $parts != wayland ]]; then
        "$repo/tests/run-test.sh" --desktop "$0" "${common[@]}" -x -i "$idle" -s "$settle" \
            ${callgrind_binary:+-c "$callgrind_binary"} -t "$callgrind_seconds" -r "$trend" ||
            status=$?
    fi
    if [[ $parts != x ]]; then
        echo
        "$repo/tests/run-test.sh" --wayland "$0" "${common[@]}" -w || status=$?
    fi
    exit "$status"
fi

# ---------------------------------------------------------------------------------------------
# Inside the private desktop (DISPLAY, session bus, dunst and trayer are up).

# On the emulated laptop the program finds the firmware as on any laptop.
if [[ -n $laptop ]]; then
    unset ORVANE_FIRMWARE
    firmware="the laptop umockdev emulates"
else
    export ORVANE_FIRMWARE=$firmware
fi
unset ORVANE_FIRMWARE_LOG
work=$ORVANE_TEST_ROOT/bench
mkdir -p "$work"
xwait=$work/xwait
cc -std=gnu11 -O2 -o "$xwait" "$here/xwait.c" -lxcb
hz=$(getconf CLK_TCK)
# What both sides are started through: on the emulated laptop, umockdev-run, which runs the
# program as its child.
launch=()
if [[ -n $laptop ]]; then
    launch=(umockdev-run -d "$repo/tests/fixtures/laptop-two-fans.umockdev"
        -d "$repo/tests/fixtures/profile-with-custom.umockdev" --)
fi

program_pid= # the process started, which may be a launcher
stop_program() {
    if [[ -n $program_pid ]]; then
        kill -TERM "$program_pid" ${laptop:+$(pgrep -P "$program_pid")} 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
        program_pid=
    fi
}
# With -k the raw material (program output, /proc snapshots, callgrind dump) is kept.
finish() {
    stop_program
    if [[ -n $keep ]]; then
        mkdir -p "$keep"
        cp -r "$work"/. "$keep"/
    fi
}
trap finish EXIT

# Starts the program (arguments: the command line) and waits until the X server shows what a
# user waits for: the main window, or with --minimized the tray icon docked in the tray host,
# mapped and drawn. Sets program_pid, measured_pid (the program itself, once it runs), map_ms,
# first_ms and drawn_ms (exec to the map, to the first drawing and to the last drawing before
# 300 ms of quiet), starting_ms and balanced_ms (exec to the "Starting" and "Set mode Balanced:
# ok" lines, "-" if not printed by then). The program's output goes to $work/out.log, each line
# prefixed with the wall-clock time at which it arrived.
start_program() {
    local target=(title Orvane) class=orvane arg
    for arg in "$@"; do
        case ${arg##*/} in
        orvane-bare) target=(title "Orvane bare") class=orvane-bare ;;
        orvane-floor) target=(title "Orvane floor") class=orvane-floor ;;
        esac
    done
    for arg in "$@"; do
        [[ $arg == --minimized ]] && target=(docked "$class")
    done
    local fifo=$work/xwait.fifo ready mapped first last
    rm -f "$fifo"
    mkfifo "$fifo"
    "$xwait" "${target[@]}" 60 >"$fifo" &
    local xwait_pid=$!
    exec {xwait_fd}<"$fifo"
    read -r ready <&"$xwait_fd"
    [[ $ready == ready ]] || { echo "xwait did not start" >&2; exit 1; }

    local t0=$EPOCHREALTIME
    "${bench_pin[@]}" "${launch[@]}" "$@" > >(while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$work/out.log") 2>&1 &
    program_pid=$!
    if ! read -r mapped first last _ <&"$xwait_fd"; then
        echo "the program showed no ${target[0]} window within 60 s; its output:" >&2
        cat "$work/out.log" >&2
        exit 1
    fi
    exec {xwait_fd}<&-
    wait "$xwait_pid" || true
    measured_pid=$program_pid
    [[ -z $laptop ]] || measured_pid=$(child_running "$program_pid" "$1")
    map_ms=$(awk -v a="$t0" -v b="$mapped" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    first_ms=$(awk -v a="$t0" -v b="$first" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    drawn_ms=$(awk -v a="$t0" -v b="$last" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    starting_ms=$(line_ms "$t0" '^Starting$')
    balanced_ms=$(line_ms "$t0" '^Set mode Balanced: ok$')
}

# PID PROGRAM: the child of PID (a launcher) that runs PROGRAM.
child_running() {
    local child
    for child in $(pgrep -P "$1"); do
        [[ $(readlink "/proc/$child/exe") == "$(realpath "$2")" ]] && echo "$child"
    done
}

# Milliseconds from t0 to the first output line matching the pattern ("-" if none yet).
line_ms() {
    awk -v t0="$1" -v pattern="$2" '
        { stamp = $1; sub(/^[^ ]+ /, "") }
        $0 ~ pattern { printf "%.1f", (stamp - t0) * 1000; found = 1; exit }
        END { if (!found) printf "-" }' "$work/out.log"
}

# "MAPPING kB" a line: the resident size of each file a process maps (its libraries, fonts,
# locale data), and of its heap, stacks and other anonymous memory, from /proc/PID/smaps.
resident_by_mapping() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anonymous]"; next }
        /^Rss:/ { rss[name] += $2 }
        END { for (n in rss) if (rss[n] > 0) print n, rss[n] }' "/proc/$1/smaps"
}

# PROGRAM_FILES BARE_FILES (globs of resident_by_mapping outputs, one per start): the median
# resident size of each mapping in both programs, the largest differences first, down to 64 kB.
resident_difference() {
    local name
    {
        for name in "$1" "$2"; do
            # shellcheck disable=SC2086 # the globs are meant to expand
            awk -v side="$name" '{ print side, $1, $2 }' $name
        done
    } | awk -v program="$1" -v runs="$runs" '
        { key = $2; v[$1 == program ? "p" : "b", key] = v[$1 == program ? "p" : "b", key] " " $3; keys[key] = 1 }
        function median(list,   n, a, i, j, t) {
            n = split(list, a, " ")
            for (i = n + 1; i <= runs; i++) a[i] = 0  # not mapped in that start
            n = runs
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END {
            for (k in keys) { p = median(v["p", k]); b = median(v["b", k]); d = p - b
                tp += p; tb += b
                if (d >= 64 || d <= -64) printf "%d %d %d %s\n", d, p, b, k }
            printf "%d %d %d %s\n", -1e9, tp, tb, "all mappings"
        }' | sort -k1,1nr | awk '{ name = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name)
            printf "  %-56s %9s %9s %+9s\n", name, $2, $3, $1 == -1e9 ? $2 - $3 : $1 }'
}

# "NAME kB" for the memory fields of a process.
memory() {
    awk '/^(VmRSS|VmHWM|RssAnon|RssFile):/ { printf "%s=%s ", $1, $2 }' "/proc/$1/status" |
        sed 's/://g'
}

# "CpuMs=RUN WaitMs=WAIT" for a process so far, from its threads' schedstat: the milliseconds
# it ran and those it was ready to run but waited for a CPU. The wait is what the machine's
# load adds to a start; a start that takes longer without waiting longer did more.
scheduled() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null |
        awk '{ run += $1; wait += $2 } END { printf "CpuMs=%.1f WaitMs=%.1f", run / 1e6, wait / 1e6 }'
}

# One line per thread: tid name ticks(utime+stime) runtime_ns voluntary involuntary ticks(stime).
threads() {
    local task stat name rest
    for task in /proc/"$1"/task/*; do
        stat=$(<"$task/stat") || continue
        name=$(<"$task/comm")
        rest=${stat##*) }
        # shellcheck disable=SC2086
        set -- $rest
        printf '%s %s %s %s %s %s %s\n' "${task##*/}" "${name// /_}" "$((${12} + ${13}))" \
            "$(cut -d' ' -f1 "$task/schedstat")" \
            "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")" \
            "$(awk '/^nonvoluntary_ctxt_switches/ { print $2 }' "$task/status")" "${13}"
    done
}

# The same for a whole process in one line, named after the process; the CPU time includes
# threads that have ended.
process() {
    local stat rest
    stat=$(<"/proc/$1/stat") || return 0
    rest=${stat##*) }
    # shellcheck disable=SC2086
    set -- "$1" $rest
    threads "$1" | awk -v pid="$1" -v name="$(<"/proc/$1/comm")" -v ticks="$((${13} + ${14}))" \
        -v sys="${14}" '{ r += $4; v += $5; n += $6 } END { print pid, name, ticks, r, v, n, sys }'
}

# The other processes of this desktop, for context: the X server and the tray host do work
# for every redraw of the program's windows.
desktop_pids() {
    children_named() {
        ps -o pid=,comm= --ppid "$1" | awk -v name="$2" '$2 == name { print $1 }'
    }
    # The X server is a child of run-test.sh, an ancestor of this script.
    local pid=$$ found=
    while [[ -z $found && $pid -gt 1 ]]; do
        pid=$(awk '{ print $4 }' /proc/"$pid"/stat)
        found=$(children_named "$pid" Xvfb)
    done
    [[ -n $found ]] && echo "$found"
    # The tray host and the notification daemon are this script's siblings.
    children_named "$PPID" trayer
    children_named "$PPID" dunst
}

# The values of a column of a start-up file: FILE COLUMN, or FILE FIELD= for a memory field.
column() {
    if [[ $2 == *= ]]; then
        grep -o "$2[0-9.]*" "$1" | cut -d= -f2
    else
        cut -d' ' -f"$2" "$1" | grep -v '^-$'
    fi
}
# PROGRAM_FILE BARE_FILE ROW...: a table of both programs' medians and their ratio, a row for
# each "LABEL/COLUMN".
compare() {
    local file=$1 bare_file=$2 row mine theirs
    shift 2
    printf '%-40s %-34s %-34s %s\n' "" program "${bare##*/}" ratio
    for row; do
        mine=$(column "$file" "${row##*/}" | bench_median)
        theirs=$(column "$bare_file" "${row##*/}" | bench_median)
        bench_row "${row%/*}" "$mine" "$theirs"
    done
}
# LOAD_FILE: the load average before and after a set of rounds (its two lines), flagged when high.
rounds_load() {
    local before after
    { read -r before; read -r after; } <"$1"
    bench_rounds_load "$before" "$after"
}

bench_begin
trap 'finish; bench_end' EXIT
if [[ $parts == wayland ]]; then
    # shellcheck source=bench/startup-wayland.sh
    source "$here/startup-wayland.sh"
    exit
fi

echo "== program: $binary ($(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' \
    "$(dirname "$(dirname "$binary")")/CMakeCache.txt" 2>/dev/null || echo "build type unknown"))"
echo "== Qt: $(pkg-config --modversion Qt6Core 2>/dev/null || echo unknown), firmware: $firmware," \
    "display $DISPLAY (Xvfb, trayer, dunst)"

# ---------------------------------------------------------------------------------------------
# 1. Start-up: exec to the main window mapped (or to the tray icon docked, with --minimized).

# A first start fills the page cache and writes the settings file; a user's start has both.
for program in "$binary" "$bare"; do
    start_program "$program"
    stop_program
done

# The two programs take turns, so that both see the same load of the machine.
for mode in window minimized; do
    args=()
    [[ $mode == minimized ]] && args=(--minimized)
    bench_loadavg >"$work/load-$mode"
    : >"$work/start-$mode"
    : >"$work/bare-$mode"
    for ((run = 1; run <= runs; run++)); do
        for program in "$binary" "$bare"; do
            start_program "$program" "${args[@]}"
            file=$work/start-$mode
            [[ $program == "$bare" ]] && file=$work/bare-$mode
            echo "$drawn_ms $map_ms $first_ms $starting_ms $balanced_ms $(memory "$measured_pid")" \
                "$(scheduled "$measured_pid")" \
                >>"$file"
            resident_by_mapping "$measured_pid" >"$file.resident.$run"
            stop_program
        done
    done
    bench_loadavg >>"$work/load-$mode"
done

echo
echo "== 1. start-up, median of $runs runs (ms from exec); bare: $bare"
for mode in window minimized; do
    what="main window"
    [[ $mode == minimized ]] && what="tray icon (--minimized)"
    file=$work/start-$mode
    compare "$file" "$work/bare-$mode" "$what drawn, settled:/1" "  mapped:/2" \
        "  first drawing:/3" "  CPU ms until 300 ms after settled:/CpuMs=" \
        "  waited for a CPU (ms), the same span:/WaitMs=" \
        '  VmRSS when drawn (kB):/VmRSS=' '  RssAnon when drawn (kB):/RssAnon='
    printf '%-40s %s\n' '  "Starting" printed:' "$(column "$file" 4 | bench_median)"
    printf '%-40s %s\n' '  "Set mode Balanced: ok" printed:' "$(column "$file" 5 | bench_median)"
    rounds_load "$work/load-$mode"
    echo "  resident size by mapping when drawn (kB, median): program, bare, difference"
    resident_difference "$file.resident.*" "$work/bare-$mode.resident.*"
done

# ---------------------------------------------------------------------------------------------
# 2./3. Idle cost and memory: after the start, let one-off work settle, then watch IDLE seconds.

# Prints the per-thread table of the interval between two snapshots (files), and totals.
report_interval() {
    local before=$1 after=$2 seconds=$3 program=$4
    awk -v s="$seconds" -v hz="$hz" -v main="$program" '
        function label(tid, name) {
            if (main == "desktop") return "desktop process"
            if (main == "process") return "whole process"
            if (tid == main) return "GUI thread"
            if (name == "QThread") return "hot-key listener"
            if (name == "QXcbEventQueue") return "X event reader"
            if (name == "QDBusConnection") return "D-Bus connection"
            return "other"
        }
        function show(x, digits) { return x < 0 ? "-" : sprintf("%." digits "f", x) }
        FNR == NR { t[$1] = $3; r[$1] = $4; v[$1] = $5; n[$1] = $6; y[$1] = $7; next }
        {
            # A thread that began in the interval counts from zero.
            dt = $3 - t[$1]; dr = $4 - r[$1]; dv = $5 - v[$1]; dn = $6 - n[$1]; dy = $7 - y[$1]
            printf "  %-8s %-16s %-17s %8s %8s %10s %9s %9s\n", $1, $2, label($1, $2),
                show(dt * 1000 / hz / s, 3), show(dy * 1000 / hz / s, 3), show(dr / 1e6 / s, 3),
                show(dv / s, 2), show(dn / s, 2)
            T += dt; R += dr; V += dv; N += dn; Y += dy
        }
        END {
            printf "  %-42s %8s %8s %10s %9s %9s\n", "all threads", show(T * 1000 / hz / s, 3),
                show(Y * 1000 / hz / s, 3), show(R / 1e6 / s, 3), show(V / s, 2), show(N / s, 2)
        }' "$before" "$after"
}

# PROGRAM MODE: one idle interval of a program; appends the whole process's figures per second
# (CPU ms, sched ms, wake-ups, preemptions) and VmRSS after it to $work/idle-MODE-{program,bare},
# and keeps the snapshots of each program's last round ($work/NAME-MODE-*: per thread, desktop
# processes, whole process, output, interval, GUI thread).
idle_once() {
    local program=$1 mode=$2 args=() name=program
    [[ $mode == minimized ]] && args=(--minimized)
    [[ $program == "$bare" ]] && name=bare
    start_program "$program" "${args[@]}"
    local pid=$measured_pid others
    sleep "$settle"
    others=$(desktop_pids)
    local kept=$work/$name-$mode
    echo "$pid" >"$kept-gui"
    threads "$pid" >"$kept-threads.0"
    for other in $others; do process "$other"; done >"$kept-desktop.0"
    process "$pid" >"$kept-total.0"
    local t0=$EPOCHREALTIME
    sleep "$idle"
    threads "$pid" >"$kept-threads.1"
    for other in $others; do process "$other"; done >"$kept-desktop.1"
    process "$pid" >"$kept-total.1"
    awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }' >"$kept-seconds"
    local rss
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    stop_program
    cp "$work/out.log" "$kept-out.log"
    awk -v s="$(<"$kept-seconds")" -v hz="$hz" -v rss="$rss" '
        FNR == NR { t = $3; r = $4; v = $5; n = $6; next }
        { printf "%.3f %.3f %.2f %.2f %d\n", ($3 - t) * 1000 / hz / s, ($4 - r) / 1e6 / s,
            ($5 - v) / s, ($6 - n) / s, rss }' "$kept-total.0" "$kept-total.1" \
        >>"$work/idle-$mode-$name"
}

echo
echo "== 2./3. idle cost and memory, $runs rounds in turns, each $idle s from $settle s after the start"
echo "   CPU ms/s: utime+stime from /proc (1/$hz s resolution), sys ms/s: the stime part;"
echo "   sched ms/s: run time from schedstat (ns); wake/s: voluntary context switches (the"
echo "   thread blocked and was woken); preempt/s: involuntary ones"
for mode in window minimized; do
    bench_loadavg >"$work/load-idle-$mode"
    : >"$work/idle-$mode-program"
    : >"$work/idle-$mode-bare"
    for ((run = 1; run <= runs; run++)); do
        idle_once "$binary" "$mode"
        idle_once "$bare" "$mode"
    done
    bench_loadavg >>"$work/load-idle-$mode"
    echo
    echo "-- $mode: whole process, median of $runs rounds"
    compare "$work/idle-$mode-program" "$work/idle-$mode-bare" "  CPU ms/s:/1" \
        "  sched ms/s:/2" "  wake/s:/3" "  preempt/s:/4" "  VmRSS after idle (kB):/5"
    rounds_load "$work/load-idle-$mode"
    kept=$work/program-$mode
    seconds=$(<"$kept-seconds")
    echo "   the program's last round, per thread ($seconds s):"
    printf '  %-8s %-16s %-17s %8s %8s %10s %9s %9s\n' tid name role "CPU ms/s" "sys ms/s" \
        "sched ms/s" "wake/s" "preempt/s"
    report_interval "$kept-threads.0" "$kept-threads.1" "$seconds" "$(<"$kept-gui")"
    if [[ -s $kept-desktop.0 ]]; then
        echo "  desktop processes in the same interval (they redraw what the program draws):"
        report_interval "$kept-desktop.0" "$kept-desktop.1" "$seconds" desktop |
            grep -v 'all threads'
    fi
    if grep -q 'Could not register hot key' "$kept-out.log"; then
        echo "  note: the hot key was not registered (no listener thread blocked in poll)"
    fi
done

# ---------------------------------------------------------------------------------------------
# Optional: instructions per update tick under callgrind (a RelWithDebInfo build).

# DUMP SECONDS: instructions of the whole process per tick, and inclusive counts of the parts of
# a tick. Both programs tick once a second, so the ticks are the seconds counted.
callgrind_report() {
    local dump=$1 tree
    tree=$(callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$dump" 2>/dev/null)
    echo "$tree" | awk -v total="$(awk '/^(summary|totals):/ { print $2; exit }' "$dump")" \
        -v ticks="$(awk -v s="$2" 'BEGIN { printf "%d", s + 0.5 }')" '
        function count(line) { gsub(",", "", line); split(line, f, " "); return f[1] }
        / \*  / {
            for (k in parts) if (index($0, ":" k "(") && count($0) > cost[k]) cost[k] = count($0)
            next
        }
        BEGIN {
            order = "ORVANE_GUI::updateAppState|DOVOThermal::getFanRelatedTemp|DOVOThermal::getFanRPM|ThermalUnitWidget::setTemp|ThermalUnitWidget::setFanRPM|QGaugeTrayIcon::update|QSystemTrayIcon::setIcon|TrayToolTip::update|QSystemTrayIcon::setToolTip|ORVANE_GUI::_saveAppSettings|ORVANE_GUI::_publishControlState|QLayout::activate|QWidgetRepaintManager::sync"
            np = split(order, names, "|")
            for (i = 1; i <= np; i++) parts[names[i]] = 1
            label["ORVANE_GUI::updateAppState"] = "the tick itself (updateAppState)"
            label["DOVOThermal::getFanRelatedTemp"] = "  firmware: temperatures"
            label["DOVOThermal::getFanRPM"] = "  firmware: fan speeds"
            label["ThermalUnitWidget::setTemp"] = "  panels: setTemp"
            label["ThermalUnitWidget::setFanRPM"] = "  panels: setFanRPM"
            label["QGaugeTrayIcon::update"] = "  tray pixmap redraw"
            label["QSystemTrayIcon::setIcon"] = "  tray setIcon"
            label["TrayToolTip::update"] = "  tool-tip check"
            label["QSystemTrayIcon::setToolTip"] = "  tray setToolTip"
            label["ORVANE_GUI::_saveAppSettings"] = "  settings check"
            label["ORVANE_GUI::_publishControlState"] = "  control service properties"
            label["QLayout::activate"] = "later in the loop: relayout"
            label["QWidgetRepaintManager::sync"] = "later in the loop: paint + flush"
        }
        END {
            if (ticks == 0) { print "  no tick counted"; exit }
            printf "  ticks counted: %d\n", ticks
            printf "  %-36s %10.0f\n", "whole process per tick", total / ticks
            # The bare program has few of the parts: only those it ran are shown.
            for (i = 1; i <= np; i++)
                if (cost[names[i]] > 0) printf "  %-36s %10.0f\n", label[names[i]], cost[names[i]] / ticks
        }'
}

# Under valgrind the start takes seconds and the window's drawing says nothing about its end:
# the start is over once the GUI thread waits in poll() in the event loop and, for the program
# (LISTENER non-empty), the hot-key listener that the window starts last exists. PID LISTENER.
wait_for_event_loop() {
    local task
    for _ in $(seq 1 1200); do
        if [[ $(cut -d' ' -f1 "/proc/$1/task/$1/syscall" 2>/dev/null) == 7 ]]; then
            [[ -z $2 ]] && return 0
            for task in /proc/"$1"/task/*; do
                [[ $(<"$task/comm") == QThread ]] && return 0
            done
        fi
        sleep 0.1
    done
    echo "the program did not reach its event loop under valgrind" >&2
    exit 1
}

if [[ -n $callgrind_binary ]]; then
    echo
    callgrind_bare=$(dirname "$callgrind_binary")/orvane-bare
    echo "== 4. instructions per tick (callgrind, $callgrind_binary and $callgrind_bare)"
    echo "   counted over ${callgrind_seconds} s of idle, from 3 s after the event loop started;"
    echo "   one round each: the counts do not depend on the machine's load"
    for mode in window minimized; do
        args=()
        [[ $mode == minimized ]] && args=(--minimized)
        for program in "$callgrind_binary" "$callgrind_bare"; do
            [[ -x $program ]] || { echo "-- $mode: no program at $program" && continue; }
            out=$work/callgrind-$mode-${program##*/}.out
            start_program valgrind --tool=callgrind --callgrind-out-file="$out.%p" \
                --dump-instr=no --collect-systime=no "$program" "${args[@]}"
            listener=1
            [[ $program == "$callgrind_bare" ]] && listener=
            wait_for_event_loop "$program_pid" "$listener"
            sleep 3
            callgrind_control -z "$program_pid" >/dev/null 2>&1
            t0=$EPOCHREALTIME
            sleep "$callgrind_seconds"
            callgrind_control -d "$program_pid" >/dev/null 2>&1
            seconds=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
            valgrind_pid=$program_pid
            stop_program
            dump=$(compgen -G "$out.$valgrind_pid.*" | sort -V | head -n 1 || true)
            echo "-- $mode: ${program##*/}"
            if [[ -z $dump ]]; then
                echo "  no dump written"
            else
                callgrind_report "$dump" "$seconds"
            fi
        done
    done
fi

# ---------------------------------------------------------------------------------------------
# Optional: the resident size over a longer idle (minimized), sampled every 30 s.

if ((trend > 0)); then
    echo
    echo "== 5. VmRSS over $trend s of idle (--minimized), every 30 s"
    start_program "$binary" --minimized
    sleep "$settle"
    first=$(awk '/^VmRSS:/ { print $2 }' "/proc/$measured_pid/status")
    t0=$EPOCHREALTIME
    for ((elapsed = 0; elapsed <= trend; elapsed += 30)); do
        now=$(awk '/^VmRSS:/ { print $2 }' "/proc/$measured_pid/status")
        printf '  t=%4d s  VmRSS=%6d kB  (%+d kB)\n' "$elapsed" "$now" "$((now - first))"
        ((elapsed + 30 <= trend)) && sleep 30
    done
    awk -v a="$t0" -v b="$EPOCHREALTIME" -v d="$((now - first))" 'BEGIN {
        printf "  growth: %.2f kB per second of idle (%.1f MB per hour)\n", d / (b - a),
            d / (b - a) * 3600 / 1024 }'
    stop_program
fi
