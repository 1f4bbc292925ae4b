#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the packages users install, from the builds without simulated firmware or tests, and
# prints their paths: the Debian package build/release/packages/orvane_VERSION_amd64.deb from the
# release preset and, where a static Qt for Windows is at hand ($ORVANE_QT_WIN, or one that
# scripts/windows-toolchain.sh keeps), the zip and the installer
# build/windows-release/packages/orvane-VERSION-windows-x64.{zip,exe} from windows-release.
set -euo pipefail
case $#:${1:-} in
0:) ;;
1:-h | 1:--help) echo "usage: package.sh (no arguments)"; exit 0 ;;
*) echo "usage: package.sh (no arguments)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
# shellcheck source=SCRIPTDIR/lib/cpack.sh
source scripts/lib/cpack.sh

bash scripts/deps.sh --package
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
make_packages build/release DEB

if [[ -z ${ORVANE_QT_WIN:-} ]]; then
    status=0
    ORVANE_QT_WIN=$(bash scripts/windows-toolchain.sh --no-build 2>/dev/null) || status=$?
    if ((status == 3)); then
        echo "No static Qt for Windows: no Windows packages (see scripts/windows-toolchain.sh)" >&2
        exit 0
    fi
    ((status == 0)) || exit "$status"
fi
export ORVANE_QT_WIN
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release >/dev/null
make_packages build/windows-release "ZIP;NSIS"
