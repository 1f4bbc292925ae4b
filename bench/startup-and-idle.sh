#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time, idle cost and memory of the real program, started as a user starts it, on the
# simulated laptop, on a private X server with a tray host and a notification daemon, side by
# side with the plain Qt program of the same shape (bench/bare); then the start-up of both
# natively on Wayland.
#
#   bench/startup-and-idle.sh [-n RUNS] [-i IDLE_SECONDS] [-s SETTLE_SECONDS] [-b BINARY]
#                             [-B BARE_BINARY] [-c CALLGRIND_BINARY] [-t CALLGRIND_SECONDS]
#                             [-r TREND_SECONDS] [-k KEEP_DIR] [-x | -w]
#
# -x: only the X server's part, -w: only the start-up on Wayland. Without a private desktop it
# runs itself through tests/run-test.sh --desktop, then --wayland. Nothing here passes or fails
# on a number: it only reports. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

runs=10
idle=30
settle=2
binary=$repo/build/bench/bin/orvane
bare=
callgrind_binary=
callgrind_seconds=10
trend=0
keep=
parts=both
usage() {
    sed -n '7,9p' "$0" | sed 's/^# *//' >&2
    exit 2
}
while getopts n:i:s:b:B:c:t:r:k:xwh option; do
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
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
(($# == 0)) || usage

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
[[ -n $callgrind_binary ]] && needed+=(valgrind callgrind_control callgrind_annotate)
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

# Inside tests/run-test.sh --desktop or --wayland the test root is set; anywhere else, get
# such a desktop first: X for everything, then Wayland for the start-up.
if [[ -z ${ORVANE_TEST_ROOT:-} ]]; then
    common=(-n "$runs" -b "$binary" -B "$bare" ${keep:+-k "$keep"})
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

export ORVANE_FIRMWARE=sim
unset ORVANE_FIRMWARE_LOG
work=$ORVANE_TEST_ROOT/bench
mkdir -p "$work"
xwait=$work/xwait
cc -std=gnu11 -O2 -o "$xwait" "$here/xwait.c" -lxcb
hz=$(getconf CLK_TCK)

program_pid=
stop_program() {
    if [[ -n $program_pid ]]; then
        kill -TERM "$program_pid" 2>/dev/null || true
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
# mapped and drawn. Sets program_pid, map_ms, first_ms and drawn_ms (exec to the map, to the
# first drawing and to the last drawing before 300 ms of quiet), starting_ms and balanced_ms (exec to the "Starting" and
# "Set mode Balanced: ok" lines, "-" if not printed by then). The program's output goes to $work/out.log,
# each line prefixed with the wall-clock time at which it arrived.
start_program() {
    local target=(title Orvane) class=orvane arg
    [[ $1 == "$bare" ]] && target=(title "Orvane bare") class=orvane-bare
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
    "$@" > >(while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$work/out.log") 2>&1 &
    program_pid=$!
    if ! read -r mapped first last _ <&"$xwait_fd"; then
        echo "the program showed no ${target[0]} window within 60 s; its output:" >&2
        cat "$work/out.log" >&2
        exit 1
    fi
    exec {xwait_fd}<&-
    wait "$xwait_pid" || true
    map_ms=$(awk -v a="$t0" -v b="$mapped" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    first_ms=$(awk -v a="$t0" -v b="$first" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    drawn_ms=$(awk -v a="$t0" -v b="$last" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    starting_ms=$(line_ms "$t0" '^Starting$')
    balanced_ms=$(line_ms "$t0" '^Set mode Balanced: ok$')
}

# Milliseconds from t0 to the first output line matching the pattern ("-" if none yet).
line_ms() {
    awk -v t0="$1" -v pattern="$2" '
        { stamp = $1; sub(/^[^ ]+ /, "") }
        $0 ~ pattern { printf "%.1f", (stamp - t0) * 1000; found = 1; exit }
        END { if (!found) printf "-" }' "$work/out.log"
}

# "NAME kB" for the memory fields of a process.
memory() {
    awk '/^(VmRSS|VmHWM|RssAnon|RssFile):/ { printf "%s=%s ", $1, $2 }' "/proc/$1/status" |
        sed 's/://g'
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

median() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "-"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f (min %.1f, max %.1f)", m, v[1], v[NR] }'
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
        grep -o "$2[0-9]*" "$1" | cut -d= -f2
    else
        cut -d' ' -f"$2" "$1" | grep -v '^-$'
    fi
}
# "program median / bare median" of a column.
ratio() {
    local a b
    a=$(column "$1" "$3" | median | cut -d' ' -f1)
    b=$(column "$2" "$3" | median | cut -d' ' -f1)
    awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "-" }'
}
# PROGRAM_FILE BARE_FILE ROW...: a table of both programs' medians and their ratio, a row for
# each "LABEL/COLUMN".
compare() {
    local file=$1 bare_file=$2 row
    shift 2
    printf '%-40s %-34s %-34s %s\n' "" program bare ratio
    for row; do
        printf '%-40s %-34s %-34s %s\n' "${row%/*}" "$(column "$file" "${row##*/}" | median)" \
            "$(column "$bare_file" "${row##*/}" | median)" \
            "$(ratio "$file" "$bare_file" "${row##*/}")"
    done
}

if [[ $parts == wayland ]]; then
    # shellcheck source=bench/startup-wayland.sh
    source "$here/startup-wayland.sh"
    exit
fi

echo "== machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo "== program: $binary ($(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' \
    "$(dirname "$(dirname "$binary")")/CMakeCache.txt" 2>/dev/null || echo "build type unknown"))"
echo "== Qt: $(pkg-config --modversion Qt6Core 2>/dev/null || echo unknown), firmware: sim," \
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
    : >"$work/start-$mode"
    : >"$work/bare-$mode"
    for ((run = 1; run <= runs; run++)); do
        for program in "$binary" "$bare"; do
            start_program "$program" "${args[@]}"
            file=$work/start-$mode
            [[ $program == "$bare" ]] && file=$work/bare-$mode
            echo "$drawn_ms $map_ms $first_ms $starting_ms $balanced_ms $(memory "$program_pid")" \
                >>"$file"
            stop_program
        done
    done
done

echo
echo "== 1. start-up, median of $runs runs (ms from exec); bare: $bare"
for mode in window minimized; do
    what="main window"
    [[ $mode == minimized ]] && what="tray icon (--minimized)"
    file=$work/start-$mode
    compare "$file" "$work/bare-$mode" "$what drawn, settled:/1" "  mapped:/2" \
        "  first drawing:/3" '  VmRSS when drawn (kB):/VmRSS=' '  RssAnon when drawn (kB):/RssAnon='
    printf '%-40s %s\n' '  "Starting" printed:' "$(column "$file" 4 | median)"
    printf '%-40s %s\n' '  "Set mode Balanced: ok" printed:' "$(column "$file" 5 | median)"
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

idle_run() {
    local mode=$1 args=()
    [[ $mode == minimized ]] && args=(--minimized)
    start_program "$binary" "${args[@]}"
    local pid=$program_pid after_start
    after_start=$(memory "$pid")
    sleep "$settle"
    threads "$pid" >"$work/idle-$mode.0"
    local others
    others=$(desktop_pids)
    for other in $others; do process "$other"; done >"$work/desk-$mode.0"
    process "$pid" >"$work/total-$mode.0"
    local t0=$EPOCHREALTIME
    sleep "$idle"
    threads "$pid" >"$work/idle-$mode.1"
    for other in $others; do process "$other"; done >"$work/desk-$mode.1"
    process "$pid" >"$work/total-$mode.1"
    local seconds
    seconds=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
    local after_idle
    after_idle=$(memory "$pid")
    stop_program

    echo
    echo "-- $mode: idle from ${settle} s after the start, for $seconds s"
    printf '  %-8s %-16s %-17s %8s %8s %10s %9s %9s\n' tid name role "CPU ms/s" "sys ms/s" \
        "sched ms/s" "wake/s" "preempt/s"
    report_interval "$work/idle-$mode.0" "$work/idle-$mode.1" "$seconds" "$pid"
    report_interval "$work/total-$mode.0" "$work/total-$mode.1" "$seconds" process |
        sed -n 's/^  all threads   /  whole process /p'
    echo "  memory after start (kB): $after_start"
    echo "  memory after idle  (kB): $after_idle"
    if [[ -s $work/desk-$mode.0 ]]; then
        echo "  desktop processes in the same interval (they redraw what the program draws):"
        report_interval "$work/desk-$mode.0" "$work/desk-$mode.1" "$seconds" desktop |
            grep -v 'all threads'
    fi
    if grep -q 'Could not register hot key' "$work/out.log"; then
        echo "  note: the hot key was not registered (no listener thread blocked in poll)"
    fi
}

echo
echo "== 2./3. idle cost and memory"
echo "   CPU ms/s: utime+stime from /proc (1/$hz s resolution), sys ms/s: the stime part;"
echo "   sched ms/s: run time from schedstat (ns); wake/s: voluntary context switches (the"
echo "   thread blocked and was woken); preempt/s: involuntary ones"
idle_run window
idle_run minimized

# ---------------------------------------------------------------------------------------------
# Optional: instructions per update tick under callgrind (a RelWithDebInfo build).

# Per tick: instructions of the whole process, and inclusive counts of the parts of a tick.
callgrind_report() {
    local dump=$1 tree
    tree=$(callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$dump" 2>/dev/null)
    echo "$tree" | awk -v total="$(awk '/^(summary|totals):/ { print $2; exit }' "$dump")" '
        function count(line) { gsub(",", "", line); split(line, f, " "); return f[1] }
        /^$/ { callers = ""; next }
        / \*  / {
            if ($0 ~ /:ORVANE_GUI::updateAppState\(\)/) {
                n = split(callers, c, "\n")
                for (i = 1; i <= n; i++)
                    if (match(c[i], /\(([0-9]+)x\)/)) ticks += substr(c[i], RSTART + 1, RLENGTH - 3)
            }
            for (k in parts) if (index($0, ":" k "(") && count($0) > cost[k]) cost[k] = count($0)
            next
        }
        /  < / { callers = callers "\n" $0 }
        BEGIN {
            order = "ORVANE_GUI::updateAppState|DOVOThermal::getFanRelatedTemp|DOVOThermal::getFanRPM|ThermalUnitWidget::setTemp|ThermalUnitWidget::setFanRPM|QGaugeTrayIcon::update|QSystemTrayIcon::setIcon|ORVANE_GUI::_saveAppSettings|QLayout::activate|QWidgetRepaintManager::sync"
            np = split(order, names, "|")
            for (i = 1; i <= np; i++) parts[names[i]] = 1
            label["ORVANE_GUI::updateAppState"] = "the tick itself (updateAppState)"
            label["DOVOThermal::getFanRelatedTemp"] = "  firmware: temperatures"
            label["DOVOThermal::getFanRPM"] = "  firmware: fan speeds"
            label["ThermalUnitWidget::setTemp"] = "  panels: setTemp"
            label["ThermalUnitWidget::setFanRPM"] = "  panels: setFanRPM"
            label["QGaugeTrayIcon::update"] = "  tray pixmap redraw"
            label["QSystemTrayIcon::setIcon"] = "  tray setIcon"
            label["ORVANE_GUI::_saveAppSettings"] = "  settings check"
            label["QLayout::activate"] = "later in the loop: relayout"
            label["QWidgetRepaintManager::sync"] = "later in the loop: paint + flush"
        }
        END {
            if (ticks == 0) { print "  no tick counted"; exit }
            printf "  ticks counted: %d\n", ticks
            printf "  %-36s %10.0f\n", "whole process per tick", total / ticks
            for (i = 1; i <= np; i++)
                printf "  %-36s %10.0f\n", label[names[i]], cost[names[i]] / ticks
        }'
}

# Under valgrind the start takes seconds and the window's drawing says nothing about its end:
# the start is over once the hot-key listener (started last by the window) exists and the GUI
# thread waits in poll() in the event loop.
wait_for_event_loop() {
    local task
    for _ in $(seq 1 1200); do
        for task in /proc/"$1"/task/*; do
            if [[ $(<"$task/comm") == QThread ]] &&
                [[ $(cut -d' ' -f1 "/proc/$1/task/$1/syscall" 2>/dev/null) == 7 ]]; then
                return 0
            fi
        done
        sleep 0.1
    done
    echo "the program did not reach its event loop under valgrind" >&2
    exit 1
}

if [[ -n $callgrind_binary ]]; then
    echo
    echo "== 4. instructions per tick (callgrind, $callgrind_binary)"
    echo "   counted over ${callgrind_seconds} s of idle, from 3 s after the event loop started"
    for mode in window minimized; do
        args=()
        [[ $mode == minimized ]] && args=(--minimized)
        out=$work/callgrind-$mode.out
        start_program valgrind --tool=callgrind --callgrind-out-file="$out.%p" \
            --dump-instr=no --collect-systime=no "$callgrind_binary" "${args[@]}"
        wait_for_event_loop "$program_pid"
        sleep 3
        callgrind_control -z "$program_pid" >/dev/null 2>&1
        sleep "$callgrind_seconds"
        callgrind_control -d "$program_pid" >/dev/null 2>&1
        valgrind_pid=$program_pid
        stop_program
        dump=$(compgen -G "$out.$valgrind_pid.*" | sort -V | head -n 1 || true)
        echo "-- $mode"
        if [[ -z $dump ]]; then
            echo "  no dump written"
        else
            callgrind_report "$dump"
        fi
    done
fi

# ---------------------------------------------------------------------------------------------
# Optional: the resident size over a longer idle (minimized), sampled every 30 s.

if ((trend > 0)); then
    echo
    echo "== 5. VmRSS over $trend s of idle (--minimized), every 30 s"
    start_program "$binary" --minimized
    sleep "$settle"
    first=$(awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status")
    t0=$EPOCHREALTIME
    for ((elapsed = 0; elapsed <= trend; elapsed += 30)); do
        now=$(awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status")
        printf '  t=%4d s  VmRSS=%6d kB  (%+d kB)\n' "$elapsed" "$now" "$((now - first))"
        ((elapsed + 30 <= trend)) && sleep 30
    done
    awk -v a="$t0" -v b="$EPOCHREALTIME" -v d="$((now - first))" 'BEGIN {
        printf "  growth: %.2f kB per second of idle (%.1f MB per hour)\n", d / (b - a),
            d / (b - a) * 3600 / 1024 }'
    stop_program
fi
