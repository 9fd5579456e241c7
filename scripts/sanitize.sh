#!/usr/bin/env bash
# The whole test suite built with g++ and AddressSanitizer + UndefinedBehaviorSanitizer in
# build-asan/ (or $TK4_ASAN_BUILD_DIR), then run by CTest like the normal suite (the GUI
# tests offscreen, the pseudo-terminal tests included). Any report fails its test.
# Built with Ninja (the package build of scripts/package.sh uses Unix Makefiles).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${TK4_ASAN_BUILD_DIR:-$root/build-asan}"

# -O1 keeps the build short and the reports exact; the benchmark is not needed here.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_COMPILER=g++ -DTK4_SANITIZE=ON \
    -DTK4_BUILD_BENCH=OFF
cmake --build "$build" --parallel

# Leak detection stays on: the suite runs clean with it, Qt's own allocations included, so
# no suppression file is needed. Options given by the caller come last and win.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_odr_violation=2${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen
# The tests mostly wait (on the link's time-outs and pauses, the simulator, ser2net): at one
# test a processor a 2-core machine stays 80-90 % idle, so at least 16 run at once
# (TK4_TEST_JOBS sets another number).
jobs="${TK4_TEST_JOBS:-$(($(nproc) > 16 ? $(nproc) : 16))}"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs"
