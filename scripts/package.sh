#!/usr/bin/env bash
# Builds the packages users install, from the release preset (no simulated firmware, no tests),
# into build/packages: the Debian package orvane_VERSION_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
mkdir -p build/packages
# cpack prints its progress on stderr; only a failure is worth showing.
log=build/packages/cpack.log
(cd build/release && cpack -G DEB -B "$PWD/../packages") >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
