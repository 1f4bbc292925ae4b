#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the static Qt 6.4.2 for Windows x64 that the cross build uses (qtbase: Core, Gui,
# Widgets, Test; mingw-w64 with posix threads) from Debian bookworm's qt6-base source package,
# with all of Debian's patches, and packs it as a relocatable tarball. Long: about 50 CPU-minutes.
# scripts/windows-toolchain.sh runs it when no ready-made bundle is at hand.
#
#   WORK=/tmp/qtw bash scripts/windows-qt-build.sh     # -> $WORK/qt6.4.2-win64-mingw-static.tar.xz
#
# Environment:
#   WORK          scratch directory, everything goes below it (default /tmp/qtw)
#   JOBS          parallel build jobs (default: nproc)
#   QT_DEB_VER    Debian source version (default 6.4.2+dfsg-10)
#   DROP_PATCHES  Debian patch names to leave out, space-separated (default: none)
#   OUT           output tarball (default $WORK/qt6.4.2-win64-mingw-static.tar.xz)
# Needs Debian bookworm's archive only; installs the build dependencies as root or through sudo.
set -euo pipefail
usage() { echo "usage: windows-qt-build.sh (no arguments: WORK, JOBS, QT_DEB_VER, DROP_PATCHES, OUT in the environment)"; }
case $#:${1:-} in
0:) ;;
1:-h | 1:--help) usage; exit 0 ;;
*) usage >&2; exit 2 ;;
esac
# shellcheck source=SCRIPTDIR/lib/packages.sh
source "$(dirname "$0")/lib/packages.sh"

WORK=${WORK:-/tmp/qtw}
JOBS=${JOBS:-$(nproc)}
QT_DEB_VER=${QT_DEB_VER:-6.4.2+dfsg-10}
DROP_PATCHES=${DROP_PATCHES:-}
NAME=qt6.4.2-win64-mingw-static
OUT=${OUT:-$WORK/$NAME.tar.xz}
PREFIX=$WORK/install/$NAME
SRC=$WORK/qtbase-src
BUILD=$WORK/build
TC_NAME=mingw-w64-x86_64-posix.cmake
TC=$WORK/$TC_NAME

log() { printf '\n=== %s: %s\n' "$(date +%T)" "$*"; }

# --- 1. build dependencies (Debian bookworm packages only) ---
deps=(dpkg-dev patch xz-utils cmake ninja-build perl python3 debian-archive-keyring
      g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      qt6-base-dev qt6-base-dev-tools)
install_missing_packages "the static Qt's build" "${deps[@]}"
# moc, uic and rcc come from the host and must match the target Qt.
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
case $host_qt in
6.4.2*) ;;
*) echo "host qt6-base-dev-tools is $host_qt; 6.4.2 is needed (moc, uic and rcc must match)" >&2
   exit 1 ;;
esac

mkdir -p "$WORK"
cd "$WORK"

# --- 2. Debian's source package, through a private deb-src list (the system's stays as it is) ---
log "fetching qt6-base $QT_DEB_VER source from Debian bookworm main"
mkdir -p apt/lists/partial src
# The same archive the machine installs Debian's packages from, as its apt configuration names it.
# shellcheck disable=SC2016 # $(REPO_URI) is apt's own field, not the shell's
archive=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 'Origin: Debian' \
    'Codename: bookworm' 'Component: main' | head -n 1)
[[ -n $archive ]] ||
    { echo "apt names no source of Debian bookworm's main packages (apt-get update?)" >&2; exit 1; }
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive bookworm main" \
    >apt/sources.list
apt_options=(-o Dir::Etc::sourcelist="$WORK/apt/sources.list" -o Dir::Etc::sourceparts=-
             -o Dir::State::Lists="$WORK/apt/lists")
if [[ ! -f src/qt6-base_$QT_DEB_VER.dsc ]]; then
    apt-get "${apt_options[@]}" update -q
    (cd src && apt-get "${apt_options[@]}" source --download-only "qt6-base=$QT_DEB_VER")
fi

# --- 3. unpack and apply Debian's patches (less DROP_PATCHES) ---
log "unpacking with dpkg-source"
rm -rf "$SRC"
if [[ -z $DROP_PATCHES ]]; then
    dpkg-source -x "src/qt6-base_$QT_DEB_VER.dsc" "$SRC" # applies debian/patches/series
else
    dpkg-source --skip-patches -x "src/qt6-base_$QT_DEB_VER.dsc" "$SRC"
    for p in $DROP_PATCHES; do
        sed -i "\|^$p\$|d" "$SRC/debian/patches/series"
        echo "dropped patch $p"
    done
    (cd "$SRC" && dpkg-source --before-build .) # applies what is left of the series
fi
echo "Debian patches applied:"
grep -v '^\s*\(#\|$\)' "$SRC/debian/patches/series" | sed 's/^/  /'

# --- 4. the CMake toolchain file, also shipped inside the bundle ---
cat >"$TC" <<'EOF'
# CMake toolchain: Debian bookworm mingw-w64 (posix threads) -> Windows x86_64.
# Shipped inside the Qt bundle; lib/cmake/Qt6/qt.toolchain.cmake loads it from its own directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR           /usr/bin/${TOOLCHAIN_PREFIX}-gcc-ar-posix)
set(CMAKE_RANLIB       /usr/bin/${TOOLCHAIN_PREFIX}-gcc-ranlib-posix)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Link executables fully statically by default (no libgcc_s_seh-1.dll / libstdc++-6.dll /
# libwinpthread-1.dll imports). A -DCMAKE_EXE_LINKER_FLAGS=... on the command line replaces this.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
EOF

# --- 5. configure, build, install ---
# -no-feature-direct2d drops the qdirect2d platform plugin. In 6.4.2 the DirectWrite font
# database is compiled only together with direct2d, yet the qwindows plugin refers to it whenever
# directwrite3 is on (QWindowsDirectWriteFontDatabase undefined when an application links), so
# directwrite3 goes too. The default font engine (GDI with DirectWrite glyphs) stays.
log "configure"
rm -rf "$BUILD" "$PREFIX"
mkdir -p "$BUILD"
cd "$BUILD"
"$SRC/configure" \
    -prefix "$PREFIX" \
    -xplatform win32-g++ \
    -qt-host-path /usr \
    -static -static-runtime -release \
    -nomake tests -nomake examples \
    -no-dbus -no-opengl -no-vulkan -no-icu \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
    -no-feature-sql -no-feature-network -no-feature-concurrent -no-feature-xml \
    -no-feature-printsupport -no-feature-tabletevent -no-feature-direct2d \
    -no-feature-directwrite3 \
    -- \
    -DCMAKE_TOOLCHAIN_FILE="$TC" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
log "build ($JOBS jobs)"
cmake --build . --parallel "$JOBS"
log "install"
cmake --install .

# --- 6. make the prefix relocatable ---
log "post-process $PREFIX"
cd "$PREFIX"
cp "$TC" "lib/cmake/Qt6/$TC_NAME"
# qt.toolchain.cmake loads the toolchain by its absolute path; make it load the copy beside it.
sed -i "s|^set(__qt_initially_configured_toolchain_file \".*\")\$|set(__qt_initially_configured_toolchain_file \"\${CMAKE_CURRENT_LIST_DIR}/$TC_NAME\")|" \
    lib/cmake/Qt6/qt.toolchain.cmake
grep -q "CMAKE_CURRENT_LIST_DIR}/$TC_NAME" lib/cmake/Qt6/qt.toolchain.cmake
# bin/qt-cmake already finds qt.toolchain.cmake relative to itself.
# shellcheck disable=SC2016 # the text of the script, not an expansion
grep -q 'toolchain_path="$script_dir_path/../lib/cmake/Qt6/qt.toolchain.cmake"' bin/qt-cmake
# QT_HOST_PATH stays /usr (Debian's qt6-base-dev-tools), the same on every Debian amd64 host.
# The build prefix may stay only in qmake's files (.prl, .pri, target_qt.conf; qmake is not
# relocatable and not used) and in Qt6BuildInternals (for building more Qt modules only), never
# in the CMake packages an application uses.
if grep -rIl "$WORK" lib/cmake | grep -v 'Qt6BuildInternals/QtBuildInternalsExtra.cmake$'; then
    echo "build path left in CMake files (above)" >&2
    exit 1
fi

# --- 7. strip debug info from the static libraries and objects ---
find . \( -name '*.a' -o -name '*.obj' \) -type f -print0 |
    xargs -0 x86_64-w64-mingw32-strip --strip-debug

# --- 8. pack ---
log "pack $OUT"
du -sh "$PREFIX"
mkdir -p "$(dirname "$OUT")"
tar -C "$(dirname "$PREFIX")" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$NAME" |
    xz -T0 -6 >"$OUT.tmp"
mv "$OUT.tmp" "$OUT"
ls -l "$OUT"
sha256sum "$OUT"
