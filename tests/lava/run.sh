#!/bin/bash
# Guest side of the LAVA group: the gadget stack and udevd (the devices are named by their
# /dev/serial/by-path links), then every case in one Python run.
# Usage: run.sh KOLBIX_FLASH [CASE...]
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
udevd_start "${KOLBIX_VM_RESULTS:-/tmp}/udevd.log" || exit 1
start=$(date +%s%N)
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
/usr/bin/python3 -B lava_vm.py "$@"
rc=$?
echo "LAVA cases took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
udevd_stop
exit $rc
