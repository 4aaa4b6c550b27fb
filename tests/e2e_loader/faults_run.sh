#!/bin/bash
# Guest side of the loader's fault campaign: the gadget stack, then the seeded runs of
# fault_campaign.py against the real kolbix.
# Usage: faults_run.sh KOLBIX E2E_EXPECTED_FLASH [--seed S] [--runs N] [--only K]...
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
/usr/bin/python3 -B fault_campaign.py "$@"
