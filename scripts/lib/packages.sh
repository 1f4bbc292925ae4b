# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that need Debian packages. They only ever install: nothing is removed,
# and a system service that a test needs is unpacked for it (unpack_packages), not installed.

# apt waits for another apt (boot-time updates on a fresh desktop) instead of failing at once.
apt_lock_options=(-o DPkg::Lock::Timeout=600)

# as_root COMMAND...: runs COMMAND as root, through sudo when this is not root.
as_root() {
    if ((EUID == 0)); then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "Needs root to run: $* (and there is no sudo)" >&2
        return 1
    fi
}

# quietly COMMAND...: runs COMMAND; its output is shown only when it fails.
quietly() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    ((status == 0)) || cat "$log" >&2
    rm -f "$log"
    return "$status"
}

# apt_quietly COMMAND...: runs an apt command as root, noninteractive; its output is shown only
# when it fails.
apt_quietly() { quietly as_root env DEBIAN_FRONTEND=noninteractive "$@"; }

package_lists_updated=0

# update_package_lists: apt-get update, once per script. DPkg::Lock::Timeout does not cover the
# package lists' lock, which an update at boot holds too: while only that lock is in the way,
# it tries again, for up to the same 10 minutes.
update_package_lists() {
    ((!package_lists_updated)) || return 0
    local log deadline=$((SECONDS + 600)) told=0
    log=$(mktemp)
    until as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get "${apt_lock_options[@]}" update -qq >"$log" 2>&1; do
        if ! grep -q 'Could not get lock /var/lib/apt/lists/lock' "$log" ||
            ((SECONDS >= deadline)); then
            cat "$log" >&2
            rm -f "$log"
            return 1
        fi
        ((told)) || echo "Waiting for another apt to finish with the package lists"
        told=1
        sleep 5
    done
    rm -f "$log"
    package_lists_updated=1
}

# What every install asks of apt beside the packages: never their Recommends, which bring
# system services (the system bus, systemd as init) onto a minimal Debian. tests/setup-check.sh
# plans with the same options.
apt_install_options=(--no-install-recommends)

# install_missing_packages LABEL PACKAGE...: installs those of the packages that are not
# installed yet, from Debian's archive, in one apt run, and shows one line for the set:
# "LABEL: PACKAGES" (the missing ones); nothing when all are there.
install_missing_packages() {
    local label=$1
    shift
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    ((${#missing[@]} > 0)) || return 0
    echo "Installing $label: ${missing[*]}"
    update_package_lists
    apt_quietly apt-get "${apt_lock_options[@]}" install -y -qq "${apt_install_options[@]}" \
        "${missing[@]}"
}

# package_dependencies PACKAGE...: the packages that PACKAGE's candidate version depends on
# (Depends and Pre-Depends, the first of each set of alternatives), one a line.
package_dependencies() {
    local p
    for p in "$@"; do
        apt-cache show --no-all-versions "$p" |
            sed -n 's/^\(Pre-\)\?Depends: //p' | tr ',' '\n' |
            sed 's/|.*//; s/([^)]*)//g; s/:any//; s/[[:space:]]//g' | sed '/^$/d'
    done | sort -u
}

# unpack_packages FOLDER PACKAGE...: the files of the packages' candidate versions, unpacked
# with dpkg-deb -x into FOLDER (which is made new when the versions changed), so that a test
# can run a system service from there without its being installed or started. Shows one line
# when it unpacks.
unpack_packages() {
    local folder=$1
    shift
    local versions p
    versions=$(for p in "$@"; do
        printf '%s %s\n' "$p" "$(apt-cache policy "$p" | sed -n 's/^ *Candidate: //p')"
    done)
    if grep -q ' (none)$' <<<"$versions"; then
        echo "Not in the package lists (apt-get update?): $(grep ' (none)$' <<<"$versions")" >&2
        return 1
    fi
    [[ -f $folder/versions && $(cat "$folder/versions") == "$versions" ]] && return 0
    echo "Unpacking for the tests, into $folder: $*"
    rm -rf "$folder.new"
    mkdir -p "$folder.new/debs"
    # As root apt warns that its sandbox user cannot write here; only a failure is worth showing.
    (cd "$folder.new/debs" && quietly apt-get download -qq "$@") || return 1
    local deb
    for deb in "$folder.new"/debs/*.deb; do
        dpkg-deb -x "$deb" "$folder.new/root"
    done
    rm -rf "$folder.new/debs"
    printf '%s\n' "$versions" >"$folder.new/versions"
    rm -rf "$folder"
    mv "$folder.new" "$folder"
}
