#!/bin/bash
# Guest side of vm_simulator_selftest: set the gadget stack up, then run every case.
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
start=$(date +%s%N)
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
/usr/bin/python3 -B selftest.py "$@"
rc=$?
echo "self-tests took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
exit $rc
