#!/bin/bash
# Guest side of the gateway soak: the gadget stack, then the soak against the given gateway.
# Usage: run.sh KOLBIX_GATEWAY   (KOLBIX_SOAK=full for the full length)
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
exec /usr/bin/python3 -B "$(dirname "${BASH_SOURCE[0]}")/soak_gateway.py" "$1"
