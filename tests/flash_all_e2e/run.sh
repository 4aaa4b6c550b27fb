#!/bin/bash
# Guest side of kolbix_flash's production-mode group: the gadget stack, then every case in one
# Python run.
# Usage: run.sh KOLBIX_FLASH E2E_EXPECTED_FLASH [--pending] [CASE...]
here=$(dirname "${BASH_SOURCE[0]}")
exec "$here/../vm/run-group.sh" "production mode cases" "$here/flash_all_e2e.py" "$@"
