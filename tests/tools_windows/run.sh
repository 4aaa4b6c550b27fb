#!/bin/bash
# Guest side of the Windows tools' VM group: the gadget stack, the first half of the guest's
# Wine (tests/vm/wine-guest.sh; the cases start its services once their boards are on USB),
# then every case in one Python run.
# Usage: run.sh WINE_PREFIX KOLBIX_REBOOT_EXE KOLBIX_POST_COMPILE_EXE [KOLBIX] [CASE...]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../vm/guest-lib.sh"
source "$here/../vm/wine-guest.sh"
prefix=$1
shift
# Without the Windows build there is nothing to run: skipped, not passed.
for exe in "$1" "$2"; do
  [ -f "$exe" ] || { echo "no $exe: run make windows first"; exit 77; }
done
kolbix_guest_setup || exit 1
wine_guest_prepare "$prefix" /tmp/udevd.log || exit 1
kolbix_run_cases "windows tools cases" "$here/tools_windows.py" "$@"
rc=$?
wine_guest_stop
exit $rc
