# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that make packages.

# make_packages BUILD_DIRECTORY GENERATORS: runs cpack in that build for the generators
# ("DEB", "ZIP;NSIS"), puts the packages in BUILD_DIRECTORY/packages and prints their paths.
# cpack reports its progress on stderr: only a failure shows it.
make_packages() {
    local build=$1 generators=$2 log=$1/cpack.log
    (cd "$build" && cpack -G "$generators" -B "$PWD/packages") >"$log" 2>&1 ||
        { cat "$log" >&2; return 1; }
    sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
}
