#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the dependencies, builds Orvane and starts it. Where the machine has no DOVO firmware
# (every Linux machine), it starts on the built-in simulated laptop. Arguments go to the program,
# for example --minimized.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target orvane
if [[ -z ${ORVANE_FIRMWARE:-} && $(uname -s) != MINGW* && $(uname -s) != MSYS* ]]; then
    export ORVANE_FIRMWARE=sim
fi
exec build/default/bin/orvane "$@"
