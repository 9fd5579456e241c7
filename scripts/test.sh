#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing, builds, runs CTest;
# then the Debian package's check (scripts/package.sh --check, skipped with
# TK4_TEST_PACKAGE=0), the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/sanitize.sh, skipped with TK4_TEST_SANITIZE=0) and the fuzz smoke run
# (scripts/fuzz.sh, skipped with TK4_TEST_FUZZ=0).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${TK4_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
# The tests mostly wait (on the link's time-outs and pauses, the simulator, ser2net): at one
# test a processor a 2-core machine stays 80-90 % idle, so at least 16 run at once
# (TK4_TEST_JOBS sets another number).
jobs="${TK4_TEST_JOBS:-$(($(nproc) > 16 ? $(nproc) : 16))}"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs"

if [ "${TK4_TEST_WINDOWS:-1}" != 0 ]; then
    kit="${TK4_QT_WINDOWS:-}"
    [ -n "$kit" ] || [ ! -d /opt/qt6-mingw64 ] || kit=/opt/qt6-mingw64
    if [ -n "$kit" ]; then
        TK4_BUILD_DIR="$build" "$root/scripts/windows.sh" --qt "$kit" --test
    else
        echo "Windows: skipped (no Qt kit for Windows)"
    fi
fi
[ "${TK4_TEST_PACKAGE:-1}" = 0 ] || "$root/scripts/package.sh" --check
[ "${TK4_TEST_SANITIZE:-1}" = 0 ] || "$root/scripts/sanitize.sh"
[ "${TK4_TEST_FUZZ:-1}" = 0 ] || "$root/scripts/fuzz.sh"
