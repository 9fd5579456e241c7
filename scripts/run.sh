#!/usr/bin/env bash
# Builds TK4_KONF and starts it attached to a simulated transmitter: tk4-sim on a
# pseudo-terminal that the tool's COM1 opens. The tool runs with settings of its own under
# the build folder, so the user's real port choice is left alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${TK4_BUILD_DIR:-$root/build}"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'MSG'
There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
To run the tool without one, on a virtual display:
    xvfb-run -a scripts/run.sh
or with no window at all (it then runs until you stop it with Ctrl+C):
    QT_QPA_PLATFORM=offscreen scripts/run.sh
MSG
    exit 1
fi

run="$build/run"
mkdir -p "$run/config/QD"
link="$run/ttyTK4"
cat > "$run/config/QD/TK4.conf" <<CONF
[General]
ComPort=Com1

[Devices]
Com1=$link
CONF

"$build/sim/tk4-sim" --link "$link" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -e "$link" ] && break
    sleep 0.1
done
[ -e "$link" ] || { echo "The simulator did not start." >&2; exit 1; }

echo "TK4_KONF on COM1 = $link (simulated transmitter)."
# Its own settings, and its own service logbook (SQLite, in build/run/data/QD/TK4).
XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" "$build/app/TK4_KONF"
