#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test TK4_KONF (clang 14 and its
# runtime libraries for the fuzz targets, pdftotext of poppler-utils for the report's test,
# ser2net for the network port tests, the Qt SQL drivers of SQLite and PostgreSQL and the
# PostgreSQL 15 server for the logbook and its tests, openssl for the certificates of the
# tests' server with TLS;
# Qt Print Support comes with qt6-base-dev; the packaging tools for scripts/package.sh).
# Does nothing when all of them are already there; otherwise one apt-get update, then
# one install (through sudo when not run as root).
#
#   scripts/install-deps.sh [PACKAGE...]
#
# With names, the same for those packages in place of the project's list (what the Windows
# build and its run under Wine use besides it: scripts/windows.sh, scripts/windows-test.sh).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-svg-dev
    libgtest-dev libgmock-dev
    qt6-translations-l10n fonts-dejavu-core
    xvfb xauth x11-utils
    poppler-utils
    ser2net
    libqt6sql6-sqlite libqt6sql6-psql postgresql-15 openssl
    clang-14 libclang-rt-14-dev
    dpkg-dev lintian desktop-file-utils appstream librsvg2-bin debootstrap xdotool
)

# Installed without their recommended packages: LibreOffice Calc without a display, for the
# test that a Czech spreadsheet reads the CSV's times and numbers (the rest of LibreOffice's
# recommendations are hundreds of megabytes the test does not use).
lean_packages=(libreoffice-calc-nogui)
if [ $# -gt 0 ]; then
    packages=("$@")
    lean_packages=()
fi

missing_of() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            echo "$p"
        fi
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_lean < <(missing_of "${lean_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${missing_lean[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
if [ ${#missing_lean[@]} -gt 0 ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing_lean[@]}"
fi
