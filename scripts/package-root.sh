#!/usr/bin/env bash
# Installs a tk4-konf package into a fresh Debian 12 root, runs its programs there and
# removes it again; part of scripts/package.sh --check. Needs root (debootstrap, chroot,
# mounts) and Debian's package archive.
#
#   scripts/package-root.sh DEB DIR
#
# DIR is made anew: debootstrap (minbase) the first time, later from DIR.base.tar, which the
# first run leaves beside it. The root's mounts (/proc, /sys, /dev, the X server's socket)
# live in a mount namespace of this script's own and end with it; DIR is deleted at the end.
# In the root, as the user "technician" of the group dialout:
#   - apt-get installs the package with its Depends only (no Recommends): the dependencies
#     computed from the programs must be enough;
#   - tk4ctl --version; tk4ctl read against tk4-sim, both from the package;
#   - TK4_KONF, started by the Exec line of its desktop entry, on an X server (Xvfb on this
#     machine) until its main window "Nastavení TK4" is mapped (xdotool, xwininfo), and
#     offscreen for 5 s;
#   - apt-get purge --autoremove, then the root's files compared with those before the
#     install: nothing of the package or of its dependencies may be left.
# Mirrors: TK4_DEBIAN_MIRROR (default http://deb.debian.org/debian) and
# TK4_DEBIAN_SECURITY_MIRROR (default http://deb.debian.org/debian-security).
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: scripts/package-root.sh DEB DIR" >&2; exit 2; }
deb="$(realpath "$1")"
dir="$(realpath -m "$2")"
[ -f "$deb" ] || { echo "no package $deb" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "scripts/package-root.sh needs root" >&2; exit 2; }

# A mount namespace of its own, so that no mount of the root outlives the script.
if [ "${TK4_ROOT_NAMESPACE:-}" != "$$" ]; then
    exec env TK4_ROOT_NAMESPACE='' unshare --mount --propagation private \
        bash -c 'TK4_ROOT_NAMESPACE=$$ exec "$0" "$@"' "$0" "$deb" "$dir"
fi

# debootstrap, chroot and the root's own tools are in the sbin folders.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mirror="${TK4_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
security="${TK4_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
user=technician
started=$SECONDS
pids=()

say() { printf '  %s\n' "$*"; }
fail() {
    printf '  FAILED: %s\n' "$*" >&2
    exit 1
}
elapsed() { printf '%d s' $((SECONDS - started)); }

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -d "$dir" ]; then
        umount --recursive --lazy "$dir/tmp/.X11-unix" "$dir/dev" "$dir/sys" "$dir/proc" \
            2>/dev/null || true
        # Never across a mount that is still there.
        if ! findmnt --list --noheadings --output TARGET | grep -q "^$dir/"; then
            rm -rf --one-file-system "$dir"
        else
            echo "  $dir is left: mounts remain below it" >&2
        fi
    fi
}
trap cleanup EXIT

# In the root: as root, and as the user (setpriv executes the program itself, so its process
# is the program's: it can be waited for and stopped).
in_root() { chroot "$dir" "$@"; }
as_user() {
    chroot "$dir" setpriv --reuid="$user" --regid="$user" --init-groups --reset-env \
        env LANG=C.UTF-8 XDG_RUNTIME_DIR="/tmp/runtime-$user" "$@"
}
# The same in the background; $! is then the program's process.
as_user_started() {
    (exec chroot "$dir" setpriv --reuid="$user" --regid="$user" --init-groups --reset-env \
        env LANG=C.UTF-8 XDG_RUNTIME_DIR="/tmp/runtime-$user" "$@") &
}

# The root's files: path, type, mode, owner, and a checksum for regular files; and the
# packages dpkg knows, with version and state. Left out: the kernel's and the session's file
# systems, the user's home and temporary files (what the programs write for the user is the
# user's), apt's lists and caches, the logs; and the contents (not the presence) of dpkg's
# status file and of the backups that dpkg and debconf keep of their databases: apt updates
# the Priority of unrelated packages in the status, the installed packages are compared below.
snapshot() {
    in_root sh -c '
        skip="-path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp"
        skip="$skip -o -path /home/'"$user"' -o -path /var/lib/apt/lists -o -path /var/cache/apt"
        skip="$skip -o -path /var/log"
        find / -xdev \( $skip \) -prune -o -printf "%p\t%y %m %u:%g\n"
        find / -xdev \( $skip -o -path /var/lib/dpkg/status -o -path "/var/lib/dpkg/*-old" \
            -o -path "/var/cache/debconf/*-old" \) -prune -o -type f -print0 | xargs -0 md5sum
        dpkg-query -W -f="package \${Package} \${Version} \${db:Status-Abbrev}\n"
    ' | LC_ALL=C sort
}

# --- The root ------------------------------------------------------------------------------
rm -rf --one-file-system "$dir"
mkdir -p "$dir"
if [ -f "$dir.base.tar" ]; then
    tar -C "$dir" -xpf "$dir.base.tar"
    say "root from $dir.base.tar ($(elapsed))"
else
    debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
        { tail -20 "$dir.debootstrap.log" >&2; fail "debootstrap (log: $dir.debootstrap.log)"; }
    tar -C "$dir" -cpf "$dir.base.tar" .
    say "root made by debootstrap --variant=minbase bookworm ($(elapsed))"
fi
cat >"$dir/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
cp /etc/resolv.conf "$dir/etc/resolv.conf"

mount -t proc proc "$dir/proc"
mount --rbind /sys "$dir/sys"
mount --rbind /dev "$dir/dev"

# The X server runs on this machine; its socket is shown inside the root.
mkdir -p /tmp/.X11-unix "$dir/tmp/.X11-unix"
: >"$dir.display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$dir.display" >"$dir.xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$dir.display" ] && break
    sleep 0.1
done
display=":$(head -1 "$dir.display")"
[ "$display" != ":" ] || fail "Xvfb did not start (log: $dir.xvfb.log)"
mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"

in_root useradd --create-home --groups dialout --shell /bin/bash "$user"
mkdir -p "$dir/tmp/runtime-$user"
in_root chown "$user:$user" "/tmp/runtime-$user"
in_root chmod 700 "/tmp/runtime-$user"
# Up to date first, as a machine that gets a package is; the install then upgrades nothing.
in_root apt-get update -qq || fail "apt-get update in the root (mirror $mirror)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get dist-upgrade -y -q >"$dir.upgrade.log" 2>&1 ||
    { tail -20 "$dir.upgrade.log" >&2; fail "apt-get dist-upgrade (log: $dir.upgrade.log)"; }
before="$(snapshot)"
say "$(grep -c $'\t' <<<"$before") paths in the root before the install ($(elapsed))"

# --- Install -------------------------------------------------------------------------------
cp "$deb" "$dir/tmp/"
if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$dir.install.log" 2>&1; then
    tail -30 "$dir.install.log" >&2
    fail "apt-get install (log: $dir.install.log)"
fi
say "installed: $(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$dir.install.log") ($(elapsed))"
in_root dpkg-query -W -f='  ${Package} ${Version}: ${Installed-Size} KiB, Depends: ${Depends}\n' tk4-konf
for program in TK4_KONF tk4ctl tk4-sim; do
    in_root dpkg -S "/usr/bin/$program" >/dev/null || fail "the package holds no /usr/bin/$program"
done
say "files of the package: $(in_root dpkg -L tk4-konf | wc -l)"

# --- tk4ctl and tk4-sim --------------------------------------------------------------------
version="$(as_user tk4ctl --version)" || fail "tk4ctl --version"
say "tk4ctl --version: $version"

link=/tmp/ttyTK4
as_user_started tk4-sim --link "$link" >"$dir/tmp/sim.out" 2>"$dir/tmp/sim.err"
sim=$!
pids+=("$sim")
for _ in $(seq 100); do
    [ -L "$dir$link" ] && break
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
done
[ -L "$dir$link" ] || { cat "$dir/tmp/sim.err" >&2; fail "tk4-sim did not make $link"; }
say "tk4-sim --link $link: $(cat "$dir/tmp/sim.out") -> $(readlink "$dir$link")"

if ! reading="$(as_user timeout 60 tk4ctl --port "$link" --json read 2>&1)"; then
    printf '%s\n' "$reading" >&2
    fail "tk4ctl --port $link --json read"
fi
say "tk4ctl --port $link --json read:"
printf '%s\n' "$reading" | sed 's/^/    /'
grep -Eq '"ok": *true' <<<"$reading" || fail "the reading has no \"ok\": true"

# --- TK4_KONF ------------------------------------------------------------------------------
# Started as the menu starts it: the Exec line of the installed desktop entry.
entry=/usr/share/applications/tk4-konf.desktop
exec_line="$(sed -n 's/^Exec=//p' "$dir$entry")"
[[ "$exec_line" =~ ^[A-Za-z0-9_./-]+$ ]] || fail "$entry: Exec=$exec_line is not a plain command"
as_user_started env DISPLAY="$display" QT_QPA_PLATFORM=xcb "$exec_line" >"$dir/tmp/tool.log" 2>&1
tool=$!
pids+=("$tool")
window=
for _ in $(seq 300); do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --name '^Nastaven.* TK4$' \
        2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    kill -0 "$tool" 2>/dev/null || break
    sleep 0.1
done
[ -n "$window" ] || { cat "$dir/tmp/tool.log" >&2; fail "no main window of TK4_KONF on $display"; }
title="$(DISPLAY="$display" xdotool getwindowname "$window")"
state="$(DISPLAY="$display" xwininfo -id "$window" | sed -n 's/^ *Map State: //p')"
size="$(DISPLAY="$display" xwininfo -id "$window" | sed -n 's/^ *-geometry //p')"
class="$(DISPLAY="$display" xprop -id "$window" WM_CLASS | sed 's/^WM_CLASS(STRING) = //')"
say "$entry: Exec=$exec_line on X11 ($display): window \"$title\", $state, $size, WM_CLASS $class ($(elapsed))"
[ "$title" = "Nastavení TK4" ] || fail "the window's title is \"$title\""
[ "$state" = IsViewable ] || fail "the window is not viewable"
# The class by which docks and task bars find the window's desktop entry (and its icon).
wmclass="$(sed -n 's/^StartupWMClass=//p' "$dir$entry")"
[[ "$class" == *", \"$wmclass\"" ]] || fail "WM_CLASS $class, the desktop entry says $wmclass"
sleep 2
kill -0 "$tool" 2>/dev/null || fail "TK4_KONF ended after its window showed"
kill "$tool"
wait "$tool" 2>/dev/null || true

status=0
as_user env QT_QPA_PLATFORM=offscreen timeout 5 TK4_KONF >"$dir/tmp/offscreen.log" 2>&1 ||
    status=$?
[ $status -eq 124 ] || { cat "$dir/tmp/offscreen.log" >&2; fail "TK4_KONF offscreen ended with $status"; }
say "TK4_KONF offscreen: still running after 5 s, ended by timeout"

kill "$sim"
wait "$sim" 2>/dev/null || true
[ ! -e "$dir$link" ] || fail "tk4-sim left $link behind"
say "tk4-sim stopped with SIGTERM, $link removed"
say "the user's own files written by the programs (not the package's):"
in_root find "/home/$user" -type f ! -name '.bash*' ! -name '.profile' | sed 's/^/    /'

# --- Remove --------------------------------------------------------------------------------
if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q --autoremove tk4-konf \
    >"$dir.purge.log" 2>&1; then
    tail -30 "$dir.purge.log" >&2
    fail "apt-get purge (log: $dir.purge.log)"
fi
say "purged: $(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$dir.purge.log") ($(elapsed))"
! in_root dpkg-query -W tk4-konf >/dev/null 2>&1 || fail "dpkg still knows tk4-konf"
after="$(snapshot)"
left="$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep -E '^[<>]' || true)"
if [ -n "$left" ]; then
    say "the root differs from before the install (< before, > after):"
    printf '%s\n' "$left" | sed 's/^/    /'
    fail "something is left behind"
fi
say "nothing left behind: the $(grep -c $'\t' <<<"$after") paths of the root are those before the install, same contents"
say "root check: $(elapsed)"
