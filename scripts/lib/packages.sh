# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that need Debian packages.

# install_missing_packages [--no-install-recommends] PACKAGE...: installs those of the packages
# that are not installed yet, from Debian's archive; quiet when all are there. Works as root and
# through sudo otherwise.
install_missing_packages() {
    local apt_options=(-y -qq)
    if [[ ${1:-} == --no-install-recommends ]]; then
        apt_options+=("$1")
        shift
    fi
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    ((${#missing[@]} > 0)) || return 0
    local as_root=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || {
            echo "missing packages (${missing[*]}) and no sudo to install them" >&2
            return 1
        }
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install "${apt_options[@]}" "${missing[@]}" >/dev/null
}
