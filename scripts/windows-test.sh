#!/usr/bin/env bash
# The Windows build's tests under Wine (scripts/windows.sh --test runs it after the build):
#  1. the suites that need no pseudo-terminal (build-windows/tests/windows), by CTest under
#     wine64;
#  2. end to end against the simulator tk4-sim of the Linux build through Debian's ser2net,
#     raw TCP and RFC 2217: tk4ctl.exe and the windows of TK4_KONF.exe (offscreen, then on
#     Xvfb) do a single reading, a configuration write and a note write; the simulator's log
#     of requests must be byte for byte the one of the Linux build doing the same;
#  3. the registry: a ComPort written with `wine reg add` is the choice the window uses, and
#     "OK" in "Com" writes the new one;
#  4. the installer: silent install (/S) under Wine, the programs start from the installed
#     folder, the silent uninstall removes them and leaves the settings.
# Wine runs in a prefix of its own (build-windows/wine); the Linux build is build/ (or
# $TK4_BUILD_DIR; brought up to date first). TK4_WINDOWS_SCREENSHOT=FILE saves the main window as
# drawn under Wine on Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TK4_WINDOWS_BUILD_DIR:-$root/build-windows}"
linux="${TK4_BUILD_DIR:-$root/build}"
# What the run uses when it is missing: the Linux build's packages (the project's list), and
# Wine, ser2net, Xvfb, xdotool for the window's title and python3 for free ports.
"$root/scripts/install-deps.sh"
"$root/scripts/install-deps.sh" wine64 ser2net xvfb xauth xdotool python3
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEARCH=win64
# No Mono and no Gecko installers asked for in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
# The Linux build of the same sources (up to date: its requests are the reference).
TK4_BUILD_DIR="$linux" "$root/scripts/build.sh" > /dev/null

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
t0=$(date +%s)
scratch="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
    "${wine%64}server" -k 2> /dev/null || wineserver -k 2> /dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i > /dev/null 2>&1
    # wineboot returns while the server still finishes the new prefix; a program started
    # meanwhile may end with 1 and no output (seen with the first suite's test discovery).
    "${wine%64}server" -w 2> /dev/null || wineserver -w 2> /dev/null || true
    echo "Wine prefix made: $WINEPREFIX ($(( $(date +%s) - t0 )) s)"
fi

echo "== The suites under Wine (CTest)"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "${TK4_WINDOWS_TEST_JOBS:-2}" ||
    fail "the suites under Wine"

echo "== End to end through ser2net"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
    for _ in $(seq 250); do
        (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null && return 0
        sleep 0.02
    done
    return 1
}
# Two simulated transmitters (raw, rfc2217) behind one ser2net; prints nothing, sets
# raw_url, rfc_url and the trace files of the run named $1.
start_line() {
    local run="$1" k
    mkdir -p "$scratch/$run"
    for k in raw rfc; do
        "$linux/sim/tk4-sim" --link "$scratch/$run/$k.tty" --trace --unpaced --no-noise ${sim_extra:-} \
            > /dev/null 2> "$scratch/$run/$k.trace" &
        pids+=($!)
    done
    for _ in $(seq 250); do
        [ -e "$scratch/$run/raw.tty" ] && [ -e "$scratch/$run/rfc.tty" ] && break
        sleep 0.02
    done
    local raw_port rfc_port
    raw_port=$(free_port)
    rfc_port=$(free_port)
    cat > "$scratch/$run/ser2net.yaml" << YAML
%YAML 1.1
---
connection: &raw
  accepter: tcp,127.0.0.1,$raw_port
  connector: serialdev,$(readlink -f "$scratch/$run/raw.tty"),2400o81,local
connection: &rfc
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc_port
  connector: serialdev,$(readlink -f "$scratch/$run/rfc.tty"),9600n82,local
YAML
    /usr/sbin/ser2net -n -u -c "$scratch/$run/ser2net.yaml" -P "$scratch/$run/ser2net.pid" &
    pids+=($!)
    wait_port "$raw_port" && wait_port "$rfc_port" || fail "ser2net did not listen"
    raw_url="tcp://127.0.0.1:$raw_port"
    rfc_url="rfc2217://127.0.0.1:$rfc_port"
}
stop_line() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2> /dev/null || true; done
    pids=()
}
# The requests of a trace: each line "-> COMMAND ... line SETTINGS" and its bytes.
requests() { awk '/ -> /{sub(/^ *[0-9.]+ #[0-9]+ /, ""); head=$0; getline; print head " |" $0}' "$1"; }

# The same steps for both builds: $1 the run's name, $2... the tk4ctl command.
steps() {
    local run="$1" url
    shift
    for url in "$raw_url" "$rfc_url"; do
        "$@" -p "$url" --json read > "$scratch/$run/read.json" || fail "$run: read on $url"
        grep -q '"ok":true' "$scratch/$run/read.json" || fail "$run: read on $url: $(cat "$scratch/$run/read.json")"
        "$@" -p "$url" -y set range 0 2000 --compensation on --sensor Pt1000 > /dev/null ||
            fail "$run: configuration write on $url"
        "$@" -p "$url" set note "Zkouška z Windows, COM10" > /dev/null || fail "$run: note write on $url"
    done
}
window_steps() {
    local run="$1"
    shift
    "$@" read configuration "note:Okno pod Wine" > "$scratch/$run/window.out" ||
        fail "$run: the windows: $(cat "$scratch/$run/window.out")"
}

# Linux: settings and logbook of a scratch home.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/QD"
start_line linux
steps linux "$linux/cli/tk4ctl"
printf '[General]\nComPort=Com2\n\n[Devices]\nCom2=%s\n' "$raw_url" > "$XDG_CONFIG_HOME/QD/TK4.conf"
QT_QPA_PLATFORM=offscreen window_steps linux "$linux/tests/windows/tk4_window_drive"
stop_line

start_line windows
t_e2e=$(date +%s)
steps windows "$wine" "$build/bin/tk4ctl.exe"
"$wine" reg add 'HKCU\Software\QD\TK4' /v ComPort /t REG_SZ /d Com2 /f > /dev/null
"$wine" reg add 'HKCU\Software\QD\TK4\Devices' /v Com2 /t REG_SZ /d "$raw_url" /f > /dev/null
QT_QPA_PLATFORM=offscreen window_steps windows "$wine" "$build/bin/tk4_window_drive.exe"
grep -q "^choice: COM2 $raw_url" "$scratch/windows/window.out" ||
    fail "the window did not take ComPort=Com2 from the registry: $(cat "$scratch/windows/window.out")"
stop_line
for k in raw rfc; do
    requests "$scratch/linux/$k.trace" > "$scratch/linux/$k.requests"
    requests "$scratch/windows/$k.trace" > "$scratch/windows/$k.requests"
    if cmp -s "$scratch/linux/$k.requests" "$scratch/windows/$k.requests"; then
        echo "  $k: $(wc -l < "$scratch/windows/$k.requests") requests, the same from both builds"
    else
        fail "$k: the requests differ between the Linux and the Windows build"
        diff "$scratch/linux/$k.requests" "$scratch/windows/$k.requests" | head -20 >&2
    fi
done
# What the window showed after its reading is the same too.
if diff <(grep '^read:' "$scratch/linux/window.out") <(tr -d '\r' < "$scratch/windows/window.out" | grep '^read:') > /dev/null; then
    echo "  the windows showed the same reading: $(grep '^read:' "$scratch/windows/window.out")"
else
    fail "the windows showed other values: $(cat "$scratch/linux/window.out" "$scratch/windows/window.out")"
fi

echo "== A certificate into C:\\Users\\Jiří Novák\\Dokumenty"
sim_extra="--standard 1413us --temperature 25"
start_line certificate
sim_extra=
folder="$scratch/certificate/Users/Jiří Novák/Dokumenty"
mkdir -p "$folder"
pdf="$(WINEDEBUG=-all "$wine" winepath -w "$folder" 2> /dev/null | tr -d '\r')\\certifikát 1.pdf"
"$wine" "$build/bin/tk4ctl.exe" -p "$raw_url" check --standard 1413us --stable-for 3 --pdf "$pdf" > /dev/null 2>&1 ||
    fail "check with its certificate into $pdf"
[ -s "$folder/certifikát 1.pdf" ] && echo "  $pdf: $(du -k "$folder/certifikát 1.pdf" | cut -f1) KiB" ||
    fail "no certificate in $folder"
stop_line

echo "== COM9 and COM10 are port names"
for port in COM9 COM10; do
    out=$("$wine" "$build/bin/tk4ctl.exe" -p "$port" --json read 2>&1 | tr -d '\r') && status=0 || status=$?
    # No such port under Wine: the port's failure (1), not a usage error (2).
    [ "$status" = 1 ] && [[ "$out" == *'"port":"'$port'"'* ]] && [[ "$out" == *'"error":"open_failed"'* ]] ||
        fail "-p $port: status $status: $out"
done

echo "== The registry and the port window"
"$wine" reg add 'HKCU\Software\QD\TK4' /v ComPort /t REG_DWORD /d 3 /f > /dev/null
out=$(QT_QPA_PLATFORM=offscreen "$wine" "$build/bin/tk4_window_drive.exe" 2>&1 || true)
echo "$out" | grep -q 'číslo 3' || fail "a DWORD ComPort was not told: $out"
echo "$out" | grep -q '^choice: COM1 COM1' || fail "a DWORD ComPort did not leave COM1: $out"
QT_QPA_PLATFORM=offscreen "$wine" "$build/bin/tk4_window_drive.exe" --choose 3 > /dev/null 2>&1 || true
"$wine" reg query 'HKCU\Software\QD\TK4' /v ComPort 2> /dev/null | tr -d '\r' | grep -q 'REG_SZ *Com3' ||
    fail "OK in Com did not write ComPort=Com3: $("$wine" reg query 'HKCU\Software\QD\TK4' /v ComPort 2>&1)"

echo "== On Xvfb"
# Wine hands the Unix environment to the Windows programs, so an exported QT_QPA_PLATFORM
# (scripts/test.sh exports offscreen) would reach them: the steps on Xvfb name Qt's Windows
# platform, as those above name offscreen.
# Wine's desktop takes the display its wineserver started with: a fresh one for the X server.
restart_wine() { "${wine%64}server" -k 2> /dev/null || true; "${wine%64}server" -w 2> /dev/null || true; }
restart_wine
shot="${TK4_WINDOWS_SCREENSHOT:-$scratch/main-window.png}"
start_line xvfb
"$wine" reg add 'HKCU\Software\QD\TK4' /v ComPort /t REG_SZ /d Com2 /f > /dev/null
"$wine" reg add 'HKCU\Software\QD\TK4\Devices' /v Com2 /t REG_SZ /d "$raw_url" /f > /dev/null
QT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$build/bin/tk4_window_drive.exe" read \
    --screenshot "$shot" > "$scratch/xvfb.out" 2>&1 || fail "the windows on Xvfb: $(cat "$scratch/xvfb.out")"
[ -s "$shot" ] && echo "  main window drawn under Wine: $shot"
stop_line

echo "== The installer"
installer=$(ls "$build"/TK4_KONF-*-win64.exe 2> /dev/null | head -1)
if [ -z "$installer" ]; then
    fail "no installer in $build (scripts/windows.sh without --no-package)"
else
    user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
    place="$user_dir/AppData/Local/Programs/TK4_KONF"
    link="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Nastavení TK4.lnk"
    "$wine" "$installer" /S || fail "the silent install"
    [ -x "$place/bin/TK4_KONF.exe" ] || fail "not installed in $place"
    [ -f "$link" ] || fail "no Start menu entry $link"
    version=$("$wine" "$place/bin/tk4ctl.exe" --version | tr -d '\r') || true
    [[ "$version" == "tk4ctl "* ]] || fail "the installed tk4ctl.exe: $version"
    QT_QPA_PLATFORM=offscreen timeout 15 "$wine" "$place/bin/TK4_KONF.exe" > /dev/null 2>&1 &&
        fail "the installed TK4_KONF.exe ended by itself"
    [ $? -eq 124 ] || true
    # The window "Nastavení TK4" mapped on Xvfb within 40 s (Wine starts its X11 driver first).
    restart_wine
    QT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
        "$1" "$2" & program=$!
        for _ in $(seq 80); do
            xdotool search --onlyvisible --name "Nastavení TK4" > "$3" 2> /dev/null && break
            sleep 0.5
        done
        kill $program; wait' sh "$wine" "$place/bin/TK4_KONF.exe" "$scratch/window.id" || true
    # Ended for good (the launcher's end does not end the Windows process) before the uninstall.
    restart_wine
    [ -s "$scratch/window.id" ] || fail "the installed TK4_KONF.exe showed no window \"Nastavení TK4\" on Xvfb"
    "$wine" "$place/Uninstall.exe" /S || fail "the silent uninstall"
    for _ in $(seq 150); do [ -e "$place/bin" ] || break; sleep 0.2; done
    [ ! -e "$place/bin" ] || fail "the uninstaller left $place/bin"
    [ ! -f "$link" ] || fail "the uninstaller left the Start menu entry"
    "$wine" reg query 'HKCU\Software\QD\TK4' /v ComPort > /dev/null 2>&1 ||
        fail "the uninstaller removed the user's settings"
    echo "  installed, started, uninstalled: $(du -k "$installer" | cut -f1) KiB installer"
fi

echo "Windows under Wine: $failures failures ($(( $(date +%s) - t0 )) s)"
[ "$failures" = 0 ]
