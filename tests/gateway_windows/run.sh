#!/bin/bash
# Guest side of kolbix_gateway.exe's VM group: the gadget stack with the HID function for the
# stand-in boards, Wine (tests/vm/wine-guest.sh), then every case in one Python run.
# Usage: run.sh WINE_PREFIX KOLBIX_GATEWAY_EXE STREAM_RELAY_EXE [CASE...]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../vm/guest-lib.sh"
source "$here/../vm/wine-guest.sh"
prefix=$1
shift
kolbix_guest_setup || exit 1
kolbix_modprobe usb_f_hid || exit 1
wine_guest_start "$prefix" /tmp/udevd.log || exit 1
export PYTHONPATH=$here/../gateway:$PYTHONPATH
kolbix_run_cases "kolbix_gateway.exe cases" "$here/gateway_windows.py" "$@"
rc=$?
wine_guest_stop
if [ -n "${KOLBIX_VM_RESULTS:-}" ]; then
  cp /tmp/gateway*.err /tmp/relay.err "$KOLBIX_VM_RESULTS/" 2>/dev/null
fi
exit $rc
