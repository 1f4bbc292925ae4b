#!/usr/bin/env bash
# Installs the dependencies, builds Orvane and runs the whole test suite twice: once in the CI
# build (warnings are errors) and once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Where a Qt for Windows is at hand ($ORVANE_QT_WIN, or the bundle in ../shared/toolchains), it
# also cross-builds for Windows, the target platform, and runs the portable suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)
for preset in ci asan; do
    echo "== $preset: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

if [[ -n ${ORVANE_QT_WIN:-} || -f ../shared/toolchains/qt6.4.2-win64-mingw-static.tar.xz ]]; then
    echo "== windows: cross-build, test under Wine"
    bash scripts/build-windows.sh
else
    echo "== windows: skipped (no Qt for Windows; see scripts/build-windows.sh)"
fi
