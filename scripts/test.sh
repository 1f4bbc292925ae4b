#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building needs and the test tools, builds Orvane and runs the whole test suite
# twice: once in the CI build (warnings are errors) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer;
# then builds the release preset, checks that program on its own and makes and checks the
# Debian package from it.
# It also cross-builds for Windows, the target platform, and runs the Windows suites under Wine
# wherever a static Qt for Windows is at hand: $ORVANE_QT_WIN, the bundle in ../shared/toolchains
# or one that scripts/windows-toolchain.sh made before. It never starts that long Qt build itself.
set -euo pipefail
case $#:${1:-} in
0:) ;;
1:-h | 1:--help) echo "usage: test.sh (no arguments)"; exit 0 ;;
*) echo "usage: test.sh (no arguments)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

# What scripts/run.sh needs, then the test tools; the system services that tests run are
# unpacked for them, not installed.
bash scripts/deps.sh
echo "== set-up: what scripts/run.sh installs (no test tool, no system service)"
bash tests/setup-check.sh
echo "== scripts: each answers --help and refuses what it does not take"
bash tests/script-usage.sh
# Every source file names its licence (scripts/licence-headers.sh adds the line).
bash scripts/licence-headers.sh --check
# The workflow presets' build and test steps run this many jobs at once: as many as the caller
# asks (CMAKE_BUILD_PARALLEL_LEVEL, CTEST_PARALLEL_LEVEL), else one per core.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
for preset in ci asan; do
    echo "== $preset: configure, build, test"
    cmake --workflow --preset "$preset"
done

# What users get has no simulated firmware and builds no tests: one check of the program itself.
echo "== release: configure, build, check that the program ignores the simulated firmware"
cmake --preset release >/dev/null
cmake --build --preset release
tests/run-test.sh --desktop bash tests/release-check.sh build/release/bin/orvane

echo "== packages: build, check the Debian package as a user meets it"
# shellcheck source=SCRIPTDIR/lib/cpack.sh
source scripts/lib/cpack.sh
deb=$(make_packages build/release DEB)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
tests/run-test.sh --desktop bash tests/package-check.sh "$deb" "$version"

qt_win_status=0
qt_win_log=$(mktemp)
trap 'rm -f "$qt_win_log"' EXIT
if [[ -z ${ORVANE_QT_WIN:-} ]]; then
    ORVANE_QT_WIN=$(bash scripts/windows-toolchain.sh --no-build 2>"$qt_win_log") || qt_win_status=$?
fi
case $qt_win_status in
0)
    echo "== windows: cross-build, test under Wine"
    cat "$qt_win_log"
    # The CI signs with a certificate of its own run, so the signing step cannot rot.
    ORVANE_QT_WIN=$ORVANE_QT_WIN ORVANE_SIGN_TEST=${ORVANE_SIGN_TEST:-1} bash scripts/build-windows.sh
    ;;
3)
    echo "== windows: skipped: no static Qt for Windows (neither ../shared/toolchains nor a cached" \
         "one); 'bash scripts/windows-toolchain.sh' builds it once (about 50 CPU-minutes)"
    ;;
*)
    cat "$qt_win_log" >&2
    exit 1
    ;;
esac
