#!/bin/bash
# Guest side of kolbix_flash.exe's VM group: the gadget stack, Wine (tests/vm/wine-guest.sh),
# then every case in one Python run.
# Usage: run.sh WINE_PREFIX KOLBIX_FLASH_EXE E2E_EXPECTED_FLASH [--pending] [CASE...]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../vm/guest-lib.sh"
source "$here/../vm/wine-guest.sh"
prefix=$1
shift
kolbix_guest_setup || exit 1
wine_guest_start "$prefix" /tmp/udevd.log || exit 1
start=$(date +%s%N)
cd "$here" || exit 1
/usr/bin/python3 -B flash_windows.py "$@"
rc=$?
echo "kolbix_flash.exe cases took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
wine_guest_stop
exit $rc
