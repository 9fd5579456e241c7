#!/usr/bin/env bash
# The benchmark: every operation of TK4_KONF against the wire-time floor, beside a baseline
# with a 50 ms receive poll and a spinning wait; a silent exchange; start-up and memory.
# Installs what is missing, builds (Release) into build-bench/ (or $TK4_BUILD_DIR), runs
# tk4-bench offscreen; with no $DISPLAY it runs under xvfb-run, so that start-up is measured
# on an X server as well as offscreen. Arguments go to tk4-bench (see tk4-bench --help),
# e.g. --runs 9.
# With --ports first it runs tk4-bench-ports instead: tk4ctl on 1, 4, 16 and 64 simulated
# transmitters at once (see tk4-bench-ports --help). With --network first it runs
# tk4-bench-network: the functions over ser2net on the loopback (raw TCP and RFC 2217) beside
# the local port (see tk4-bench-network --help). With --logbook first it runs
# tk4-bench-logbook: the service logbook with 500 000 entries on SQLite and on a throwaway
# PostgreSQL 15 cluster that it starts in a temporary folder and removes afterwards, and the
# SQLite file's exports (CSV, PDF of the newest --pdf-entries, default 50 000) and tk4ctl log; with
# --register first tk4-bench-register: the transmitters' register on 1000 transmitters and
# 500 000 entries, on both.
# With --lock-tmpfs before those, the benchmark runs in a mount namespace of its own with a
# tmpfs on the folder where QSerialPort puts its port lock files (/run/lock, as a usual Debian
# installation has it); root or sudo is needed. Without it the folder stays as the machine
# has it; both benchmarks print which folder it is and its file system.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TK4_BUILD_DIR="${TK4_BUILD_DIR:-$root/build-bench}"
export TK4_BUILD_TYPE="${TK4_BUILD_TYPE:-Release}"
"$root/scripts/install-deps.sh"
# The tests are not needed for the benchmark.
"$root/scripts/build.sh" -DTK4_BUILD_TESTS=OFF

prefix=()
if [ "${1:-}" = "--lock-tmpfs" ]; then
    shift
    # QSerialPort takes the first of /var/lock, ..., /run/lock that it may write to; on Debian
    # /var/lock is a link to /run/lock.
    lockdir="$(readlink -f /var/lock 2>/dev/null || echo /run/lock)"
    [ -d "$lockdir" ] || lockdir=/run/lock
    sudo=()
    [ "$(id -u)" = 0 ] || sudo=(sudo)
    prefix=("${sudo[@]}" unshare -m sh -c \
        'mount --make-rprivate / && mount -t tmpfs -o mode=1777 tmpfs "$0" && exec "$@"' \
        "$lockdir")
fi
if [ "${1:-}" = "--network" ]; then
    shift
    exec "${prefix[@]}" "$TK4_BUILD_DIR/bench/tk4-bench-network" "$@"
fi
if [ "${1:-}" = "--ports" ]; then
    shift
    exec "${prefix[@]}" "$TK4_BUILD_DIR/bench/tk4-bench-ports" "$@"
fi
if [ "${1:-}" = "--logbook" ] || [ "${1:-}" = "--register" ]; then
    program=tk4-bench-logbook
    [ "$1" = "--register" ] && program=tk4-bench-register
    shift
    cluster="$(mktemp -d)"
    chmod 755 "$cluster"
    trap '"$root/scripts/pg-test-cluster.sh" stop "$cluster/pg"; rm -rf "$cluster"' EXIT
    "$root/scripts/pg-test-cluster.sh" start "$cluster/pg"
    "$TK4_BUILD_DIR/bench/$program" --server "$(cat "$cluster/pg/cluster")" \
        "$(cat "$cluster/pg/port")" "$@"
    exit
fi
xvfb=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
exec "${prefix[@]}" env QT_QPA_PLATFORM=offscreen "${xvfb[@]}" "$TK4_BUILD_DIR/bench/tk4-bench" "$@"
