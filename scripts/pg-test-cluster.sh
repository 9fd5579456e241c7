#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the logbook's tests, in a folder of its own:
#   scripts/pg-test-cluster.sh start DIR   initdb, then the server on a Unix socket in DIR
#   scripts/pg-test-cluster.sh start DIR tls   the same, and TLS on 127.0.0.1 too (below)
#   scripts/pg-test-cluster.sh stop DIR    stops the server and removes DIR
#   scripts/pg-test-cluster.sh pause DIR / resume DIR   stops and starts it again (the tests
#                                          of a server that goes away)
# The cluster itself lives in a fresh folder under /tmp, which DIR/cluster names (so that the
# server's user reaches it whatever the permissions of DIR's parents); DIR/port holds the port.
# The server listens on no TCP address, only on a Unix socket in that folder; the role and
# database "tk4" may log in without a password (trust: the socket is the folder's alone).
# Run as root, the server runs as the user "nobody", which owns the folder.
# With "tls" the server also listens on 127.0.0.1 (the port in DIR/port, on both) with ssl=on:
# openssl makes a throwaway certificate authority (DIR/ca.crt), the server's certificate that
# it signed (for localhost and 127.0.0.1), and a second authority that signed nothing
# (DIR/other-ca.crt). Host connections from 127.0.0.1 are trusted as the socket's are.
set -euo pipefail
action="${1:?start, stop, pause or resume}"
dir="$(realpath -m "${2:?the folder of the cluster}")"
tls="${3:-}"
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
    "${as_owner[@]}" "$bin/initdb" -D "$cluster/data" -U tk4 -A trust --no-sync -E UTF8 \
        --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
    cat >>"$cluster/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$cluster'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
CONF
    if [ "$tls" = tls ]; then
        command -v openssl >/dev/null || { echo "openssl is not installed" >&2; exit 1; }
        make_ca() { # name, common name
            openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
                -days 2 -subj "/CN=$2" -keyout "$dir/$1.key" -out "$dir/$1.crt" 2>/dev/null
        }
        make_ca ca "tk4 test CA"
        make_ca other-ca "tk4 other CA"
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -subj "/CN=localhost" -keyout "$cluster/server.key" -out "$dir/server.csr" 2>/dev/null
        printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/server.ext"
        openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
            -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$cluster/server.crt" \
            2>/dev/null
        chmod 600 "$cluster/server.key"
        [ ${#as_owner[@]} -eq 0 ] || chown nobody "$cluster/server.key" "$cluster/server.crt"
        cat >>"$cluster/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
ssl = on
ssl_cert_file = '$cluster/server.crt'
ssl_key_file = '$cluster/server.key'
CONF
    fi
    # A port no other server's socket in this folder can have: the socket lives here. On
    # 127.0.0.1 another program may hold it: then the next one.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        port=$(( 20000 + RANDOM % 20000 ))
        echo "port = $port" >>"$cluster/data/postgresql.conf"
        if "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 \
            start >/dev/null; then
            break
        fi
        [ "$attempt" -lt 10 ] || { echo "the server does not start" >&2; exit 1; }
    done
    echo "$port" >"$dir/port"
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
