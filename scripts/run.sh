#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs only what building and running needs (no test tool, no service), builds Orvane and
# starts it. Where the machine has no DOVO firmware (every Linux machine), it starts on the
# built-in simulated laptop. Arguments go to the program, for example --minimized.
# --list-packages prints the package sets it would install, and does nothing else; --help its
# usage; after "--" every argument goes to the program (-- --help: the program's help).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=SCRIPTDIR/lib/packages.sh
source scripts/lib/packages.sh

case ${1:-} in
--list-packages)
    (($# == 1)) || { echo "usage: run.sh --list-packages (alone)" >&2; exit 2; }
    exec bash scripts/deps.sh --run --list
    ;;
-h | --help)
    echo "usage: run.sh [PROGRAM ARGUMENTS...] | run.sh --list-packages"
    echo "  PROGRAM ARGUMENTS go to Orvane (for example --minimized; bash scripts/run.sh -- --help"
    echo "  shows the program's own)"
    exit 0
    ;;
--) shift ;;
esac
bash scripts/deps.sh --run
# The tests need tools that scripts/test.sh installs: not built here.
cmake --preset default -DORVANE_BUILD_TESTS=OFF >/dev/null
# The build's own lines ("ninja: no work to do.") tell a user nothing: shown only when it fails.
# As many jobs as CMAKE_BUILD_PARALLEL_LEVEL says, else Ninja's own choice.
echo "Building Orvane in build/default"
quietly cmake --build --preset default --target orvane
if [[ -z ${ORVANE_FIRMWARE:-} && $(uname -s) != MINGW* && $(uname -s) != MSYS* ]]; then
    export ORVANE_FIRMWARE=sim
fi
exec build/default/bin/orvane "$@"
