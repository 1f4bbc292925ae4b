#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Orvane for Windows (the windows-cross preset: mingw-w64 and a static Qt 6) in
# build/windows, the program as users get it (windows-release) in build/windows-release and the
# same at the next patch version, for the update test, in build/windows-next, and runs the
# Windows test suites under Wine. Arguments go to ctest (e.g. -R tst_backend).
#
# ORVANE_WIN_BUILD: another build directory (the other two go beside it, with "-release" and
# "-next"). ORVANE_QT_WIN: the static Qt's prefix; when unset, scripts/windows-toolchain.sh
# provides it (from the bundle in ../shared/toolchains beside the repository, else built once
# from Debian's source package).
# ORVANE_SIGN_PKCS12 and ORVANE_SIGN_PASSWORD_FILE: a code-signing certificate (PKCS#12) and the
# file holding its password, to sign orvane.exe, the installer and its uninstaller
# (scripts/lib/sign-windows.sh; ORVANE_SIGN_TIMESTAMP_URL to time-stamp them). Without them,
# ORVANE_SIGN_TEST=1 signs with a certificate made for the run, as the CI does, so that the step
# is always tried; either way the signatures are verified.
# The Wine prefix lives in the build directory; an X server (Xvfb) is started only when a
# registered test needs a desktop.
set -euo pipefail
case ${1:-} in
-h | --help)
    echo "usage: build-windows.sh [CTEST ARGUMENTS...]   (for example -R tst_backend)"
    exit 0
    ;;
esac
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
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} # the build and ctest jobs

started=$(date +%s%N)
phase_started=$started
phase() { # prints how long the phase that just ended took
    local now
    now=$(date +%s%N)
    printf '== %s: %d.%01d s\n' "$1" $(((now - phase_started) / 1000000000)) \
        $(((now - phase_started) / 100000000 % 10))
    phase_started=$now
}

# --- packages (without Recommends, as every set: the X libraries that Wine's X11 driver loads
# at run time, which its library only recommends, are named) ---
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools
          nlohmann-json3-dev xz-utils wine wine64 xvfb fonts-dejavu-core xdotool imagemagick
          nsis unzip osslsigncode openssl
          libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1
          libxxf86vm1 libgl1 fonts-wine)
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
# --- signing ---
sign=OFF
if [[ -n ${ORVANE_SIGN_PKCS12:-} ]]; then
    sign=ON
    sign_ca=${ORVANE_SIGN_CA:-/etc/ssl/certs/ca-certificates.crt}
elif [[ ${ORVANE_SIGN_TEST:-} == 1 ]]; then
    # A certificate of this run's own, trusted only by the verification below.
    keys=$build/test-signing
    rm -rf "$keys"
    mkdir -p "$keys"
    openssl rand -hex 16 >"$keys/password"
    openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -subj "/CN=Orvane test signing" \
        -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
        -keyout "$keys/key.pem" -out "$keys/certificate.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/certificate.pem" \
        -passout "file:$keys/password" -out "$keys/certificate.p12"
    export ORVANE_SIGN_PKCS12=$keys/certificate.p12 ORVANE_SIGN_PASSWORD_FILE=$keys/password
    sign=ON
    sign_ca=$keys/certificate.pem
fi
if [[ $sign == ON ]]; then
    export ORVANE_SIGN_CA=$sign_ca # for the installer's test, which verifies what it installed
else
    echo "== unsigned: orvane.exe, the installer and its uninstaller (ORVANE_SIGN_PKCS12 and" \
        "ORVANE_SIGN_PASSWORD_FILE sign them, docs/windows.md)"
fi

# The program as users get it (no simulated firmware), beside the test build; one end-to-end test
# runs it. The same at the next patch version, for the test that updates the one with the other.
release=$build-release
next=$build-next
configure windows-cross "$build" -DORVANE_WINE_RELEASE_BINARY="$release/bin/orvane.exe" \
    -DORVANE_WINE_PACKAGES="$release/packages" -DORVANE_WINE_NEXT_PACKAGES="$next/packages"
phase configure
cmake --build "$build" -j "$jobs"
phase build
configure windows-release "$release" -DORVANE_SIGN=$sign
cmake --build "$release" -j "$jobs"
phase "release build"
# The portable zip and the installer users download.
mapfile -t packages_made < <(make_packages "$release" "ZIP;NSIS")
printf '%s\n' "${packages_made[@]}"
phase "zip and installer"
configure windows-release "$next" -DORVANE_SIGN=$sign \
    -DCMAKE_PROJECT_Orvane_INCLUDE="$source_dir/tests/wine/next-version.cmake"
cmake --build "$next" -j "$jobs"
make_packages "$next" NSIS >/dev/null
phase "next version's installer"

if [[ $sign == ON ]]; then
    verify() {
        osslsigncode verify -CAfile "$sign_ca" -in "$1" >"$release/verify.log" 2>&1 ||
            { cat "$release/verify.log" >&2; echo "$1: no valid signature" >&2; exit 1; }
    }
    for package in "${packages_made[@]}"; do
        case $package in
        *.exe) verify "$package" ;;
        *.zip)
            rm -rf "$release/verify-zip"
            unzip -q "$package" '*/bin/orvane.exe' '*/bin/orvanectl.exe' -d "$release/verify-zip"
            verify "$(find "$release/verify-zip" -name orvane.exe)"
            verify "$(find "$release/verify-zip" -name orvanectl.exe)"
            ;;
        esac
    done
    echo "signatures verified (the uninstaller's in wine_installer)"
    phase "signatures"
fi

# The program and its client must start on a bare Windows: nothing but the system's own DLLs.
for exe in "$build"/bin/orvane{,ctl}.exe "$release"/bin/orvane{,ctl}.exe; do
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
# winemenubuilder would copy the installers' Start-menu entries into this account's desktop menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
