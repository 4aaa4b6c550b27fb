#!/bin/bash
# Guest side of the Arduino IDE's VM group: the gadget stack, then every case in one Python run.
# Usage: run.sh KOLBIX KOLBIX_POST_COMPILE KOLBIX_REBOOT KOLBIX_FLASH E2E_EXPECTED_FLASH [CASE...]
here=$(dirname "${BASH_SOURCE[0]}")
exec "$here/../vm/run-group.sh" "Arduino IDE cases" "$here/ide_e2e.py" "$@"
