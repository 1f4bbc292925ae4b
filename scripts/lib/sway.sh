# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that need a Wayland session of their own.

# sway as scripts/deps.sh unpacks it from its Debian package (installed, it would bring polkitd,
# a system service); never the machine's own copy, if it has one.
sway_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/test-services/sway/root/usr/bin

# start_sway CONFIG: starts a headless sway (software rendering, Xwayland as its config asks) in
# a directory of its own, waits until it has run its config, and exports WAYLAND_DISPLAY (the
# socket's full path, so clients with another XDG_RUNTIME_DIR reach it), SWAYSOCK and, when
# Xwayland runs, ORVANE_XWAYLAND_DISPLAY. Sets sway_pid and sway_dir (removed by stop_sway).
# sway refuses to run as root: root starts it as nobody, and reaches its socket and Xwayland's
# display (which it is let into) all the same. Puts sway's tools (swaymsg) first on PATH.
# Returns 77 with one line on stderr where the machine cannot run sway.
start_sway() {
    local config=$1
    sway_pid='' sway_dir=''
    [[ -x $sway_tools/sway ]] ||
        { echo "SKIP: sway is not unpacked at $sway_tools (bash scripts/deps.sh)" >&2; return 77; }
    sway_dir=$(mktemp -d /tmp/orvane-sway.XXXXXX)
    cp "$config" "$sway_dir/sway.conf"
    # A copy in its own folder: nobody, as whom root runs it, may not reach the checkout.
    local sway=$sway_dir/sway
    cp "$sway_tools/sway" "$sway"
    local as_user=()
    if ((EUID == 0)); then
        # The X sockets' folder as a booted system has it; made by nobody's Xwayland, it would
        # be nobody's, and no other user's X server could open its socket there.
        [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix
        chown -R 65534:65534 "$sway_dir"
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    chmod 700 "$sway_dir"
    # Nothing of the caller's session leaks in: no DISPLAY, no bus, no other Wayland socket.
    env -i PATH=/usr/bin:/bin HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir" \
        ORVANE_SWAY_DIR="$sway_dir" WLR_BACKENDS=headless WLR_RENDERER=pixman \
        WLR_LIBINPUT_NO_DEVICES=1 "${as_user[@]}" "$sway" -c "$sway_dir/sway.conf" \
        >"$sway_dir/sway.log" 2>&1 &
    sway_pid=$!
    local _
    for _ in $(seq 1 400); do
        [[ -e $sway_dir/ready ]] && break
        if ! kill -0 "$sway_pid" 2>/dev/null; then
            echo "SKIP: sway does not start here: $(tail -n 1 "$sway_dir/sway.log")" >&2
            wait "$sway_pid" 2>/dev/null
            sway_pid=
            return 77
        fi
        sleep 0.05
    done
    [[ -e $sway_dir/ready ]] || {
        echo "sway did not finish its start" >&2
        cat "$sway_dir/sway.log" >&2
        return 1
    }
    local socket sock display
    { read -r socket; read -r sock; read -r display; } <"$sway_dir/ready"
    # Xwayland admits only the user it runs as: let this one in too.
    if [[ -n $display ]] && ((EUID == 0)); then
        env -i PATH=/usr/bin:/bin DISPLAY="$display" "${as_user[@]}" \
            xhost "+si:localuser:$(id -un)" >/dev/null ||
            { echo "Xwayland refuses $(id -un)" >&2; return 1; }
    fi
    WAYLAND_DISPLAY=$sway_dir/$socket SWAYSOCK=$sock ORVANE_XWAYLAND_DISPLAY=$display
    PATH=$sway_tools:$PATH
    export WAYLAND_DISPLAY SWAYSOCK ORVANE_XWAYLAND_DISPLAY PATH
}

# stop_sway: ends sway (and with it Xwayland) and removes its directory; a sway that has ended
# already (a test may kill it) is no failure.
stop_sway() {
    if [[ -n ${sway_pid:-} ]]; then
        kill "$sway_pid" 2>/dev/null || true
        wait "$sway_pid" 2>/dev/null || true
    fi
    [[ -n ${sway_dir:-} ]] && rm -rf "$sway_dir"
    sway_pid='' sway_dir=''
}
