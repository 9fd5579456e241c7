#!/usr/bin/env bash
# The benchmark: every operation of TK4_KONF against the wire-time floor, beside a baseline
# with a 50 ms receive poll and a spinning wait; a silent exchange; start-up and memory.
# Installs what is missing, builds (Release) into build-bench/ (or $TK4_BUILD_DIR), runs
# tk4-bench offscreen. Arguments go to tk4-bench (see tk4-bench --help), e.g. --runs 9.
# With --ports first it runs tk4-bench-ports instead: tk4ctl on 1, 4, 16 and 64 simulated
# transmitters at once (see tk4-bench-ports --help). With --network first it runs
# tk4-bench-network: the functions over ser2net on the loopback (raw TCP and RFC 2217) beside
# the local port (see tk4-bench-network --help). With --logbook first it runs
# tk4-bench-logbook: the service logbook with 500 000 entries on SQLite and on a throwaway
# PostgreSQL 15 cluster that it starts in a temporary folder and removes afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TK4_BUILD_DIR="${TK4_BUILD_DIR:-$root/build-bench}"
export TK4_BUILD_TYPE="${TK4_BUILD_TYPE:-Release}"
"$root/scripts/install-deps.sh"
# The tests are not needed for the benchmark.
"$root/scripts/build.sh" -DTK4_BUILD_TESTS=OFF
if [ "${1:-}" = "--network" ]; then
    shift
    exec "$TK4_BUILD_DIR/bench/tk4-bench-network" "$@"
fi
if [ "${1:-}" = "--ports" ]; then
    shift
    exec "$TK4_BUILD_DIR/bench/tk4-bench-ports" "$@"
fi
if [ "${1:-}" = "--logbook" ]; then
    shift
    cluster="$(mktemp -d)"
    chmod 755 "$cluster"
    trap '"$root/scripts/pg-test-cluster.sh" stop "$cluster/pg"; rm -rf "$cluster"' EXIT
    "$root/scripts/pg-test-cluster.sh" start "$cluster/pg"
    "$TK4_BUILD_DIR/bench/tk4-bench-logbook" --server "$(cat "$cluster/pg/cluster")" \
        "$(cat "$cluster/pg/port")" "$@"
    exit
fi
QT_QPA_PLATFORM=offscreen "$TK4_BUILD_DIR/bench/tk4-bench" "$@"
