#!/bin/bash
# Guest side of the tools' VM group: the gadget stack, then every case in one Python run.
# Usage: run.sh KOLBIX_REBOOT KOLBIX_POST_COMPILE [KOLBIX]
here=$(dirname "${BASH_SOURCE[0]}")
exec "$here/../vm/run-group.sh" "tools cases" "$here/tools_e2e.py" "$@"
