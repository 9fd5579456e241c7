#!/usr/bin/env bash
# The Windows build, cross-compiled on Debian 12 with MinGW-w64 against a Qt kit for
# x86_64-w64-mingw32 that you provide (Debian has none; docs/windows.md):
#
#   scripts/windows.sh [--qt DIR] [--test] [--no-package]
#
# DIR is the kit's folder (its lib/cmake/Qt6); without --qt the variable TK4_QT_WINDOWS, else
# /opt/qt6-mingw64 when it is there (TK4_QT_HOST names the host Qt of its tools when it is no
# longer where the kit was built). Builds TK4_KONF.exe, tk4ctl.exe and the test suites
# that need no pseudo-terminal into build-windows/ (or $TK4_WINDOWS_BUILD_DIR), with the Qt
# DLLs, plugins, qt.conf and the MinGW runtime beside them in build-windows/bin; then the
# installer build-windows/TK4_KONF-<version>-win64.exe and the zip beside it. --test then
# runs scripts/windows-test.sh: the suites under Wine (CTest), the programs end to end against
# the simulator through ser2net, the installer under Wine.
#
# Installs the Debian packages it needs when they are missing (MinGW-w64 with POSIX threads,
# wine64, NSIS; scripts/windows-test.sh those of the run under Wine), through
# scripts/install-deps.sh; nothing else on the machine is changed. Exit status 2 when no kit
# is found.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TK4_WINDOWS_BUILD_DIR:-$root/build-windows}"
qt="${TK4_QT_WINDOWS:-}"
test=0
package=1
while [ $# -gt 0 ]; do
    case "$1" in
    --qt) qt="$2"; shift 2 ;;
    --qt=*) qt="${1#--qt=}"; shift ;;
    --test) test=1; shift ;;
    --no-package) package=0; shift ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "windows.sh: unknown argument $1" >&2; exit 64 ;;
    esac
done
if [ -z "$qt" ] && [ -d /opt/qt6-mingw64 ]; then
    qt=/opt/qt6-mingw64
fi
if [ -z "$qt" ]; then
    echo "windows.sh: no Qt kit for Windows: give --qt DIR or set TK4_QT_WINDOWS (docs/windows.md)" >&2
    exit 2
fi
qt="$(cd "$qt" && pwd)"
if [ ! -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    echo "windows.sh: $qt is no Qt kit (no lib/cmake/Qt6/qt.toolchain.cmake)" >&2
    exit 2
fi

"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine64 nsis cmake ninja-build googletest

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
start=$(date +%s)

# GoogleTest from Debian's sources, built with the same compiler.
gtest="$build/googletest"
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest/install" \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON > "$build.gtest.log" 2>&1 ||
        { cat "$build.gtest.log"; exit 1; }
    cmake --build "$gtest/build" --parallel >> "$build.gtest.log" 2>&1 || { cat "$build.gtest.log"; exit 1; }
    cmake --install "$gtest/build" >> "$build.gtest.log" 2>&1
    rm -f "$build.gtest.log"
fi

# Qt's own toolchain file finds the kit's host tools (the host Qt the kit was built with, at
# the place it names, or TK4_QT_HOST) and loads ours.
host=()
[ -z "${TK4_QT_HOST:-}" ] || host=(-DQT_HOST_PATH="$TK4_QT_HOST")
# -O2 as Qt's own release builds (CMake's Release default for GCC is -O3: slower to build, no
# gain here).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${host[@]}" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$qt;$gtest/install" -DGTest_DIR="$gtest/install/lib/cmake/GTest" \
    -DTK4_BUILD_TESTS=ON -DTK4_BUILD_BENCH=OFF
cmake --build "$build" --parallel
echo "Windows build: $build/bin ($(( $(date +%s) - start )) s)"

if [ "$package" = 1 ]; then
    (cd "$build" && cpack -G "NSIS;ZIP")
    ls -l "$build"/TK4_KONF-*-win64.exe "$build"/TK4_KONF-*-win64.zip
fi
if [ "$test" = 1 ]; then
    TK4_WINDOWS_BUILD_DIR="$build" "$root/scripts/windows-test.sh"
fi
