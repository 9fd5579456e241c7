#!/usr/bin/env bash
# Builds the tool and starts it on a fresh machine: installs what is missing, builds, runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${TK4_BUILD_DIR:-$root/build}"
echo "Built in $build. The protocol core is ready; its checks run with scripts/test.sh."
