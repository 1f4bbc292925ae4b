# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the Wayland tray benchmarks: waybar as the tray host on the private session bus,
# and what they watch of it through the StatusNotifierWatcher. The script has made $work and
# the pids array its exit trap ends.

watcher_property() {
    gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
        -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}
wait_for() { # CONDITION...: up to 15 s
    local _
    for _ in $(seq 1 300); do
        "$@" && return 0
        sleep 0.05
    done
    echo "timed out waiting for: $*" >&2
    return 1
}
host_up() { watcher_property IsStatusNotifierHostRegistered | grep -q true; }
item_up() { watcher_property RegisteredStatusNotifierItems | grep -q StatusNotifierItem; }
item_gone() { ! item_up; }

# Starts waybar (waybar_pid) and waits until it hosts the tray.
start_tray_host() {
    # shellcheck disable=SC2154 # the script's own folder for this run
    NO_AT_BRIDGE=1 waybar -c "$ORVANE_WAYBAR_CONFIG" -s "$ORVANE_WAYBAR_STYLE" >"$work/waybar.log" 2>&1 &
    waybar_pid=$!
    pids+=("$waybar_pid")
    wait_for host_up
}

# The tray host's connections: every name on the bus owned by waybar's process.
host_connections() {
    local name
    for name in $(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
        gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
            awk -v pid="$waybar_pid" -v name="$name" '{ gsub(/[^0-9]/, "", $2) } $2 == pid { print name }'
    done
}
