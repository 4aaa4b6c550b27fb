#!/bin/bash
# Guest side of the loader's end-to-end group: the gadget stack, then every case in one
# Python run against the real kolbix.
# Usage: run.sh KOLBIX E2E_EXPECTED_FLASH [--pending] [CASE...]
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
start=$(date +%s%N)
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
/usr/bin/python3 -B e2e_loader.py "$@"
rc=$?
echo "loader cases took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
exit $rc
