#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs only what building and running needs (no test tool, no service), builds Orvane and
# starts it. Where the machine has no DOVO firmware (every Linux machine), it starts on the
# built-in simulated laptop. Arguments go to the program, for example --minimized.
# --list-packages prints the package sets it would install, and does nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --list-packages ]]; then
    exec bash scripts/deps.sh --run --list
fi
bash scripts/deps.sh --run
# The tests need tools that scripts/test.sh installs: not built here.
cmake --preset default -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default -j "$(nproc)" --target orvane
if [[ -z ${ORVANE_FIRMWARE:-} && $(uname -s) != MINGW* && $(uname -s) != MSYS* ]]; then
    export ORVANE_FIRMWARE=sim
fi
exec build/default/bin/orvane "$@"
