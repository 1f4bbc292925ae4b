#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Orvane for Windows (the windows-cross preset: mingw-w64 and a static Qt 6) in
# build/windows, and the program as users get it (windows-release) in build/windows-release, and
# runs the Windows test suites under Wine. Arguments go to ctest (e.g. -R tst_backend).
#
# ORVANE_WIN_BUILD: another build directory (the release build goes beside it, with "-release"). ORVANE_QT_WIN: the static Qt's prefix; when unset,
# scripts/windows-toolchain.sh provides it (from the bundle in ../shared/toolchains beside the
# repository, else built once from Debian's source package).
# The Wine prefix lives in the build directory; an X server (Xvfb) is started only when a
# registered test needs a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
# shellcheck source=SCRIPTDIR/lib/packages.sh
source scripts/lib/packages.sh
# shellcheck source=SCRIPTDIR/lib/xvfb.sh
source scripts/lib/xvfb.sh
# shellcheck source=SCRIPTDIR/lib/cpack.sh
source scripts/lib/cpack.sh
# Each build directory holds its own Wine prefix.
build=${ORVANE_WIN_BUILD:-$source_dir/build/windows}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
jobs=$(nproc)

started=$(date +%s%N)
phase_started=$started
phase() { # prints how long the phase that just ended took
    local now
    now=$(date +%s%N)
    printf '== %s: %d.%01d s\n' "$1" $(((now - phase_started) / 1000000000)) \
        $(((now - phase_started) / 100000000 % 10))
    phase_started=$now
}

# --- packages (Recommends kept: Wine's X11 driver needs some of them) ---
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools
          nlohmann-json3-dev xz-utils wine wine64 xvfb fonts-dejavu-core xdotool imagemagick
          nsis unzip)
install_missing_packages "the Windows cross build and Wine" "${packages[@]}"
phase packages

# --- the static Qt ---
mkdir -p "$build"
if [[ -n ${ORVANE_QT_WIN:-} ]]; then
    qt=$ORVANE_QT_WIN
else
    qt=$(bash scripts/windows-toolchain.sh)
fi
[[ -x $qt/bin/qt-cmake && -f $qt/lib/cmake/Qt6/qt.toolchain.cmake ]] ||
    { echo "$qt is not a Qt for Windows (no bin/qt-cmake)" >&2; exit 1; }
qt=$(cd "$qt" && pwd)
export ORVANE_QT_WIN=$qt # the preset's toolchain
phase "Qt bundle ($qt)"

# --- configure and build ---
configure() { # PRESET DIRECTORY [CMAKE ARGUMENTS...]
    local preset=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    # A cache made with another Qt cannot be reused: its toolchain is fixed at the first configure.
    if [[ -f $dir/CMakeCache.txt ]] &&
        ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$qt/lib/cmake/Qt6/qt.toolchain.cmake" "$dir/CMakeCache.txt"; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    cmake --preset "$preset" -B "$dir" "$@" >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; exit 1; }
}
# The program as users get it (no simulated firmware), beside the test build; one end-to-end test
# runs it.
release=$build-release
configure windows-cross "$build" -DORVANE_WINE_RELEASE_BINARY="$release/bin/orvane.exe" \
    -DORVANE_WINE_PACKAGES="$release/packages"
phase configure
cmake --build "$build" -j "$jobs"
phase build
configure windows-release "$release"
cmake --build "$release" -j "$jobs"
phase "release build"
# The portable zip and the installer users download.
make_packages "$release" "ZIP;NSIS"
phase "zip and installer"

# The program must start on a bare Windows: nothing but the system's own DLLs.
for exe in "$build/bin/orvane.exe" "$release/bin/orvane.exe"; do
    foreign=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
              grep -iE '^(lib|qt|msvcp|vcruntime)' || true)
    if [[ -n $foreign ]]; then
        echo "$exe imports DLLs that Windows does not ship: $foreign" >&2
        exit 1
    fi
done

# --- the Wine prefix ---
export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all
# No offer to install Mono and Gecko: there is nothing to fetch them from.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is the tests' own user profile, so the suites that write the per-user settings may
# run (elsewhere they skip rather than overwrite a real user's).
export ORVANE_TEST_ROOT=$WINEPREFIX
unset DISPLAY WAYLAND_DISPLAY
xvfb_pid=
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

if [[ ! -f $WINEPREFIX/orvane-ready ]]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/orvane-ready"
fi

# Not grep -q: ctest, cut off while it still writes, would fail the pipe (pipefail).
if ctest --test-dir "$build" -N -L '^desktop$' | grep 'Test *#' >/dev/null; then
    start_xvfb "$build"
fi

# The first Wine program starts the Wine server and the system's own processes, which keep its
# output open: ctest would wait for them (3 s a test) unless they already run, detached.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true # fails when one already runs
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

# The offscreen platform on Windows knows only the fonts in QT_QPA_FONTDIR and takes the first
# family as the default: DejaVu Sans, as on Linux, and its monospaced face.
fonts=$build/fonts
rm -rf "$fonts"
mkdir -p "$fonts"
ln -s /usr/share/fonts/truetype/dejavu/DejaVuSans{,-Bold,Mono,Mono-Bold}.ttf "$fonts/"

reg() { "$wine" reg add "$@" /f </dev/null >/dev/null; }
# Qt 6 sees Wine's default, Windows 7, as an unknown Windows.
reg 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10
# Wine hides QT_ variables from its programs, so they are set in the prefix for the test
# programs: the test log goes to stdout rather than to OutputDebugString, and tests run offscreen
# unless they need the desktop (they then pass -platform windows). orvane.exe needs none of it:
# it removes every Qt variable from its environment and starts on Windows' own platform, the
# only one it carries, so every end-to-end test also checks that it ignores these.
reg 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /t REG_SZ /d 1
reg 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d offscreen
reg 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ /d "Z:${fonts//\//\\}"
# With no window manager, Wine waits 2 s for every window that is hidden, unless it manages
# the windows itself.
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
phase "Wine prefix"

# --- tests ---
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" "$@" || status=$?
phase "tests under Wine"
printf '== total: %d s\n' $((($(date +%s%N) - started) / 1000000000))
exit "$status"
