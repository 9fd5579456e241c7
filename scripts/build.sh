#!/usr/bin/env bash
# Configures and builds the project into build/ (or $TK4_BUILD_DIR), with Ninja (the
# package build of scripts/package.sh uses Unix Makefiles).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TK4_BUILD_DIR:-$root/build}"
# Line tables only (-g1): a backtrace still names files and lines, and the build takes about a
# tenth less time, with objects a quarter the size (what a 2-core CI machine notices).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TK4_BUILD_TYPE:-RelWithDebInfo}" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@"
cmake --build "$build" --parallel
