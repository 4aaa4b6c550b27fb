#!/bin/bash
# Guest side of the loader soak: the gadget stack, then the soak against the given loader.
# Usage: run.sh KOLBIX E2E_EXPECTED_FLASH plain|sanitized   (KOLBIX_SOAK=full: full length)
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
exec /usr/bin/python3 -B "$(dirname "${BASH_SOURCE[0]}")/soak_loader.py" "$@"
