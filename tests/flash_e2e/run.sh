#!/bin/bash
# Guest side of kolbix_flash's VM group: the gadget stack, then every case in one Python run.
# Usage: run.sh KOLBIX_FLASH E2E_EXPECTED_FLASH KOLBIX [--pending] [CASE...]
here=$(dirname "${BASH_SOURCE[0]}")
exec "$here/../vm/run-group.sh" "flash cases" "$here/flash_e2e.py" "$@"
