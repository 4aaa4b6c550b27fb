#!/bin/bash
# Guest side of the tools' VM group: the gadget stack, then every case in one Python run.
# Usage: run.sh KOLBIX_REBOOT KOLBIX_POST_COMPILE [KOLBIX]
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
start=$(date +%s%N)
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
/usr/bin/python3 -B tools_e2e.py "$@"
rc=$?
echo "tools cases took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
exit $rc
