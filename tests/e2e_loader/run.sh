#!/bin/bash
# Guest side of the loader's end-to-end group: the gadget stack, then every case in one
# Python run against the real kolbix.
# Usage: run.sh KOLBIX E2E_EXPECTED_FLASH [--pending] [CASE...]
here=$(dirname "${BASH_SOURCE[0]}")
exec "$here/../vm/run-group.sh" "loader cases" "$here/e2e_loader.py" "$@"
