#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Provides the static Qt 6.4.2 for Windows x64 (mingw-w64) that the cross build uses, and prints
# its prefix (the only line on stdout; progress goes to stderr).
#
# It is kept in ${XDG_CACHE_HOME:-~/.cache}/orvane/, taken from the first of:
#  1. the ready-made bundle ../shared/toolchains/qt6.4.2-win64-mingw-static.tar.xz beside the
#     repository, checked against its known sha256 and unpacked once;
#  2. what an earlier run left in the cache;
#  3. a build from Debian's qt6-base source package (scripts/windows-qt-build.sh): this fetches the
#     source from Debian's archive (the one the machine's apt sources name), once; long.
#
#   --no-build   never build: status 3 (and a line on stderr saying why) when 1 and 2 fail
set -euo pipefail
cd "$(dirname "$0")/.."

name=qt6.4.2-win64-mingw-static
bundle_sha256=012dbd7fb6dedd992bf6ae2401e58059c492b8b391881e19b07088a653b79b6f
bundle=$(dirname "$PWD")/shared/toolchains/$name.tar.xz
cache=${XDG_CACHE_HOME:-${HOME:?}/.cache}/orvane
prefix=$cache/$name
stamp=$prefix.stamp # written last: where it is missing, the prefix is incomplete

build_allowed=1
usage() { echo "usage: windows-toolchain.sh [--no-build]"; }
case $#:${1:-} in
0:) ;;
1:--no-build) build_allowed=0 ;;
1:-h | 1:--help) usage; exit 0 ;;
*) usage >&2; exit 2 ;;
esac

mkdir -p "$cache"
# Several build directories (and people) may ask at once: one unpacks or builds, the others wait.
exec 9>"$cache/$name.lock"
flock 9

ready() { [[ -f $stamp && -x $prefix/bin/qt-cmake && -f $prefix/lib/cmake/Qt6/qt.toolchain.cmake ]]; }

# unpack TARBALL ORIGIN: unpacks beside the cache and moves the result in whole.
unpack() {
    local scratch
    scratch=$(mktemp -d "$cache/unpack.XXXXXX")
    tar -C "$scratch" -xJf "$1"
    [[ -x $scratch/$name/bin/qt-cmake ]] || { echo "$1 holds no $name/bin/qt-cmake" >&2; rm -rf "$scratch"; exit 1; }
    rm -rf "$stamp" "$prefix"
    mv "$scratch/$name" "$prefix"
    rmdir "$scratch"
    echo "$2" >"$stamp"
}

if [[ -f $bundle ]]; then
    origin="bundle $bundle_sha256"
    if ! ready || [[ $(<"$stamp") != "$origin" ]]; then
        actual=$(sha256sum "$bundle" | cut -d' ' -f1)
        if [[ $actual != "$bundle_sha256" ]]; then
            echo "$bundle is damaged or not the expected bundle: sha256 $actual, expected $bundle_sha256" >&2
            exit 1
        fi
        echo "Unpacking $bundle into $prefix" >&2
        unpack "$bundle" "$origin"
    fi
elif ! ready; then
    if ((!build_allowed)); then
        echo "No static Qt for Windows: neither $bundle nor an earlier one in $prefix" \
             "(bash scripts/windows-toolchain.sh builds it from Debian's source package, about 50 CPU-minutes)" >&2
        exit 3
    fi
    echo "No bundle at $bundle: building Qt from Debian's source package in $cache/qt-build" \
         "(about 50 CPU-minutes)" >&2
    WORK=$cache/qt-build OUT=$cache/qt-build/$name.tar.xz bash scripts/windows-qt-build.sh >&2
    unpack "$cache/qt-build/$name.tar.xz" "source qt6-base ${QT_DEB_VER:-6.4.2+dfsg-10}"
    rm -rf "$cache/qt-build"
fi
echo "$prefix"
