#!/bin/sh
# Runs a test program in a mount namespace of its own, so that the small file systems it
# mounts (smallfilesystem.h) are its own and vanish with it even if it crashes: as root with
# unshare -m, otherwise with unshare -rm (a user namespace too, where the system allows it).
# Where neither works the program runs as it is and its tests that mount are skipped.
# CTest uses it as the suite's CROSSCOMPILING_EMULATOR.
if [ "$(id -u)" -eq 0 ]; then
    set -- -m "$@"
else
    set -- -rm "$@"
fi
if unshare "$1" true 2>/dev/null; then
    exec unshare "$@"
fi
shift
exec "$@"
