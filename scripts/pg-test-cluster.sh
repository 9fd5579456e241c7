#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the logbook's tests, in a folder of its own:
#   scripts/pg-test-cluster.sh start DIR   initdb, then the server on a Unix socket in DIR
#   scripts/pg-test-cluster.sh stop DIR    stops the server and removes DIR
#   scripts/pg-test-cluster.sh pause DIR / resume DIR   stops and starts it again (the tests
#                                          of a server that goes away)
# The cluster itself lives in a fresh folder under /tmp, which DIR/cluster names (so that the
# server's user reaches it whatever the permissions of DIR's parents); DIR/port holds the port.
# The server listens on no TCP address, only on a Unix socket in that folder; the role and
# database "tk4" may log in without a password (trust: the socket is the folder's alone).
# Run as root, the server runs as the user "nobody", which owns the folder.
set -euo pipefail
action="${1:?start, stop, pause or resume}"
dir="$(realpath -m "${2:?the folder of the cluster}")"
bin="${TK4_PG_BIN:-/usr/lib/postgresql/15/bin}"

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    as_owner=(runuser -u nobody --)
fi

# The cluster's folder of an earlier start (DIR itself for one made before DIR/cluster).
cluster_of() {
    if [ -f "$dir/cluster" ]; then cat "$dir/cluster"; else echo "$dir"; fi
}

case "$action" in
start)
    [ -x "$bin/initdb" ] || { echo "PostgreSQL 15 is not installed ($bin/initdb)" >&2; exit 1; }
    if [ -e "$dir" ]; then
        old="$(cluster_of)"
        if [ -f "$old/data/postmaster.pid" ]; then
            "${as_owner[@]}" "$bin/pg_ctl" -D "$old/data" -m immediate stop >/dev/null 2>&1 || true
        fi
        rm -rf "$old" "$dir"
    fi
    mkdir -p "$dir"
    cluster="$(mktemp -d /tmp/tk4-pg.XXXXXX)"
    chmod 755 "$cluster"
    [ ${#as_owner[@]} -eq 0 ] || chown nobody "$cluster"
    echo "$cluster" >"$dir/cluster"
    # A port no other server's socket in this folder can have: the socket lives here.
    port=$(( 20000 + RANDOM % 20000 ))
    "${as_owner[@]}" "$bin/initdb" -D "$cluster/data" -U tk4 -A trust --no-sync -E UTF8 \
        --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
    cat >>"$cluster/data/postgresql.conf" <<CONF
listen_addresses = ''
port = $port
unix_socket_directories = '$cluster'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
CONF
    echo "$port" >"$dir/port"
    "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 start \
        >/dev/null
    "${as_owner[@]}" "$bin/psql" -h "$cluster" -p "$port" -U tk4 -d postgres -qAt \
        -c 'CREATE DATABASE tk4' >/dev/null
    ;;
pause)
    cluster="$(cluster_of)"
    "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null
    ;;
resume)
    cluster="$(cluster_of)"
    "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 start \
        >/dev/null
    ;;
stop)
    cluster="$(cluster_of)"
    if [ -f "$cluster/data/postmaster.pid" ]; then
        "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$cluster" "$dir"
    ;;
*)
    echo "unknown action $action" >&2
    exit 2
    ;;
esac
