#!/bin/bash
# Guest side of kolbix_flash.exe's VM group: the gadget stack, Wine (tests/vm/wine-guest.sh)
# with a pinned COM port, then every case in one Python run.
# Usage: run.sh WINE_PREFIX KOLBIX_FLASH_EXE E2E_EXPECTED_FLASH [--pending] [CASE...]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../vm/guest-lib.sh"
source "$here/../vm/wine-guest.sh"
prefix=$1
shift
kolbix_guest_setup || exit 1
wine_guest_prepare "$prefix" /tmp/udevd.log || exit 1
# Wine gives a tty its COM port only as its services start, and the cases' boards come later:
# a pinned port names the first ACM tty ahead of its board (the --reboot-first case's).
wine reg add 'HKLM\Software\Wine\Ports' /v COM9 /d /dev/ttyACM0 /f >/dev/null 2>&1 </dev/null ||
  { echo "cannot pin COM9" >&2; exit 1; }
wineserver -k 2>/dev/null
wineserver -w
# The wineserver keeps the output it starts with, and dumps its objects there when a tty it
# holds hangs up (the serial board leaving for its bootloader): into a log beside the results.
server_log=${KOLBIX_VM_RESULTS:-/tmp}/wineserver.log
wine_guest_services >"$server_log" 2>&1
services=$?
cat "$server_log"
[ $services -eq 0 ] || exit 1
kolbix_run_cases "kolbix_flash.exe cases" "$here/flash_windows.py" "$@"
rc=$?
wine_guest_stop
exit $rc
