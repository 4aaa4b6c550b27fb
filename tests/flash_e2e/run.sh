#!/bin/bash
# Guest side of kolbix_flash's VM group: the gadget stack, then every case in one Python run.
# Usage: run.sh KOLBIX_FLASH E2E_EXPECTED_FLASH KOLBIX [--pending] [CASE...]
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
start=$(date +%s%N)
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
/usr/bin/python3 -B flash_e2e.py "$@"
rc=$?
echo "flash cases took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
exit $rc
