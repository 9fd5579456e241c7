#!/usr/bin/env bash
# Configures and builds the project into build/ (or $TK4_BUILD_DIR), with Ninja (the
# package build of scripts/package.sh uses Unix Makefiles).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TK4_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TK4_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" --parallel
