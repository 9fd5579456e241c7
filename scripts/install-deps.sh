#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test TK4_KONF (clang 14 and its
# runtime libraries for the fuzz targets, pdftotext of poppler-utils for the report's test;
# Qt Print Support comes with qt6-base-dev; the Qt SQL drivers of SQLite and PostgreSQL and
# the PostgreSQL 15 server for the logbook and its tests; the packaging tools for scripts/package.sh).
# Does nothing when all of them are already there; otherwise one apt-get update, then
# one install (through sudo when not run as root).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev
    libgtest-dev libgmock-dev
    qt6-translations-l10n fonts-dejavu-core
    xvfb xauth x11-utils
    poppler-utils
    libqt6sql6-sqlite libqt6sql6-psql postgresql-15
    clang-14 libclang-rt-14-dev
    dpkg-dev lintian desktop-file-utils appstream librsvg2-bin debootstrap xdotool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
