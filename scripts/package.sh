#!/usr/bin/env bash
# The Debian package tk4-konf: TK4_KONF, tk4ctl and tk4-sim with the desktop entry, icon,
# AppStream metainfo, man pages and copyright file. Installs what is missing, builds a
# Release build with Debian's build flags into build-package/ (or $TK4_PACKAGE_BUILD_DIR),
# with Unix Makefiles, and makes build-package/tk4-konf_<version>_amd64.deb with CPack.
#
#   scripts/package.sh          builds the package
#   scripts/package.sh --check  builds it and checks it: the desktop entry and the metainfo
#                               validated, lintian (each finding must be one kept on purpose,
#                               listed below with its reason; no errors), then the package
#                               installed into a fresh Debian 12 root, the three programs run
#                               there, the package purged and the root compared with before
#                               (scripts/package-root.sh)
#
# What the package holds and why: docs/packaging.md.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TK4_PACKAGE_BUILD_DIR:-$root/build-package}"

check=0
case "${1:-}" in
'') ;;
--check) check=1 ;;
*)
    echo "usage: scripts/package.sh [--check]" >&2
    exit 2
    ;;
esac

started=$SECONDS
"$root/scripts/install-deps.sh"

# Debian's build flags: stack protector, fortified functions, format checks, read-only
# relocations bound at start (what lintian's hardening checks look for).
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
# This build uses Unix Makefiles, CMake's default generator, the others (scripts/build.sh,
# scripts/sanitize.sh) Ninja: so the suite builds once with each. A folder configured with
# another generator (an older checkout's) is configured afresh.
fresh=()
if [ -f "$build/CMakeCache.txt" ] &&
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' "$build/CMakeCache.txt"; then
    fresh=(--fresh)
fi
cmake "${fresh[@]}" -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
    -DTK4_BUILD_TESTS=OFF -DTK4_BUILD_BENCH=OFF -DTK4_PACKAGE=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
# make without a number runs every job at once: one job a processor.
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/tk4-konf_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log") || {
    cat "$build/cpack.log" >&2
    exit 1
}
debs=("$build"/tk4-konf_*_*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "CPack made no package (see $build/cpack.log)" >&2; exit 1; }
echo "Package: $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb" Depends Recommends | sed 's/^/  /'
[ $check -eq 1 ] || exit 0

# Findings of the validators and of lintian that are kept on purpose, with the reason.
# Anything else they report fails the check; an error always does.
declare -A kept=(
    [appstream:cid-contains-uppercase-letter]="the id cz.tk4konf.TK4_KONF ends in the program's name, which is upper case (a pedantic hint)"
    [lintian:hardening-no-fortify-functions]="tk4-sim and tk4ctl are built with -D_FORTIFY_SOURCE=2 like TK4_KONF (which has __snprintf_chk), but none of their fortifiable calls needed a check at run time (read/write of one byte into a char for the signal pipe, memcpy where no buffer size is known), so no _chk call is left (information only)"
)
declare -A seen=()
unexpected=0

# One finding "tool:tag detail": kept (with its reason) or unexpected.
judge() {
    local tool=$1 severity=$2 tag=$3 detail=$4
    seen[$tool:$tag]=1
    if [ -n "${kept[$tool:$tag]:-}" ] && [ "$severity" != E ]; then
        printf '  kept  %s: %s %s\n        reason: %s\n' "$severity" "$tag" "$detail" "${kept[$tool:$tag]}"
    else
        printf '  NEW   %s: %s %s\n' "$severity" "$tag" "$detail"
        unexpected=$((unexpected + 1))
    fi
}

step() { printf '\n== %s\n' "$*"; }

contents="$(mktemp -d)"
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"

step "Desktop entry (desktop-file-validate)"
desktop="$contents/usr/share/applications/tk4-konf.desktop"
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    echo "  usr/share/applications/tk4-konf.desktop: valid, no findings"
else
    printf '%s\n' "$out"
    unexpected=$((unexpected + 1))
fi

step "AppStream metainfo (appstreamcli validate-tree --no-net --pedantic --strict)"
# The tree as installed: the metainfo, and the desktop entry its launchable names.
if ! out=$(appstreamcli validate-tree --no-net --pedantic --strict --no-color "$contents" 2>&1); then
    unexpected=$((unexpected + 1))
fi
# Findings look like "  P: cz.tk4konf.TK4_KONF:4: cid-contains-uppercase-letter detail".
while read -r severity where tag detail; do
    judge appstream "${severity%:}" "$tag" "${where%:} $detail"
done < <(grep -E '^ *[EWIP]: ' <<<"$out" || true)
grep -E '^✔|^✘|Validation' <<<"$out" | sed 's/^/  /' || true

step "lintian (errors, warnings, information, pedantic and experimental tags)"
# lintian warns when it runs as root: as root, it runs as nobody.
as_nobody=()
[ "$(id -u)" -ne 0 ] || as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups
    env HOME=/nonexistent)
lintian_out=$("${as_nobody[@]}" lintian --display-info --pedantic --display-experimental --color never \
    --tag-display-limit 0 "$deb" 2>&1) || true
declare -A count=([E]=0 [W]=0 [I]=0 [P]=0 [X]=0)
# Findings look like "W: tk4-konf: tag-name detail".
while read -r severity _ tag detail; do
    severity=${severity%:}
    count[$severity]=$((count[$severity] + 1))
    judge lintian "$severity" "$tag" "$detail"
done < <(grep -E '^[EWIPX]: ' <<<"$lintian_out" || true)
if grep -vE '^[EWIPXN]: |^$' <<<"$lintian_out" | grep -q .; then
    echo "  lintian said:"
    grep -vE '^[EWIPXN]: |^$' <<<"$lintian_out" | sed 's/^/    /'
    unexpected=$((unexpected + 1))
fi
echo "  lintian: ${count[E]} errors, ${count[W]} warnings, ${count[I]} information," \
    "${count[P]} pedantic, ${count[X]} experimental"
for key in "${!kept[@]}"; do
    [ -n "${seen[$key]:-}" ] || echo "  no longer reported, drop it from the kept list: $key"
done

if [ $unexpected -gt 0 ]; then
    echo "The check failed: $unexpected finding(s) above are not kept on purpose." >&2
    exit 1
fi

step "Install, run and remove in a fresh Debian 12 root"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" "$root/scripts/package-root.sh" "$deb" "$build/check-root"

printf '\nThe package check passed (%d s with the build).\n' $((SECONDS - started))
