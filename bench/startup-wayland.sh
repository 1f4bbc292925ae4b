# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by startup-and-idle.sh inside tests/run-test.sh --wayland: the start-up of the program
# and of the bare one, natively on Wayland with waybar as the tray host, in turns. The time is
# from exec to sway mapping the main window, which it does when the window's first drawn frame
# is committed; VmRSS is read 300 ms after that.

watcher_has_host() {
    gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
        -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
        IsStatusNotifierHostRegistered 2>/dev/null | grep -q true
}
NO_AT_BRIDGE=1 waybar -c "$ORVANE_WAYBAR_CONFIG" -s "$ORVANE_WAYBAR_STYLE" >"$work/waybar.log" 2>&1 &
waybar_pid=$!
trap 'stop_program; kill "$waybar_pid" 2>/dev/null; wait 2>/dev/null; finish; bench_end' EXIT
for _ in $(seq 1 300); do
    watcher_has_host && break
    sleep 0.05
done
watcher_has_host || { echo "waybar registered no tray host" >&2; exit 1; }

# Starts PROGRAM and waits for its window; sets program_pid and map_ms.
wayland_start() {
    local fifo=$work/waymap.fifo pid_file=$work/waymap.pid ready mapped
    rm -f "$fifo" "$pid_file"
    mkfifo "$fifo"
    python3 "$here/waymap.py" "$pid_file" 60 >"$fifo" &
    local waymap_pid=$!
    exec {waymap_fd}<"$fifo"
    read -r ready <&"$waymap_fd"
    [[ $ready == ready ]] || { echo "waymap did not start" >&2; exit 1; }
    local t0=$EPOCHREALTIME
    QT_QPA_PLATFORM=wayland "${bench_pin[@]}" "$1" >"$work/out.log" 2>&1 &
    program_pid=$!
    echo "$program_pid" >"$pid_file"
    if ! read -r mapped <&"$waymap_fd"; then
        echo "$1 showed no window within 60 s; its output:" >&2
        cat "$work/out.log" >&2
        exit 1
    fi
    exec {waymap_fd}<&-
    wait "$waymap_pid" || true
    map_ms=$(awk -v a="$t0" -v b="$mapped" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
}

echo "== start-up on Wayland (sway, headless; waybar), median of $runs runs (ms from exec)"
for program in "$binary" "$bare"; do
    wayland_start "$program"
    stop_program
done
bench_loadavg >"$work/load-wayland"
: >"$work/wayland-start"
: >"$work/wayland-bare"
for ((run = 1; run <= runs; run++)); do
    for program in "$binary" "$bare"; do
        wayland_start "$program"
        sleep 0.3
        file=$work/wayland-start
        [[ $program == "$bare" ]] && file=$work/wayland-bare
        echo "$map_ms 0 0 - - $(memory "$program_pid")" >>"$file"
        stop_program
    done
done
bench_loadavg >>"$work/load-wayland"
compare "$work/wayland-start" "$work/wayland-bare" "main window drawn (mapped):/1" \
    '  VmRSS 300 ms later (kB):/VmRSS=' '  RssAnon 300 ms later (kB):/RssAnon='
rounds_load "$work/load-wayland"
