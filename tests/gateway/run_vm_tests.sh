#!/usr/bin/env bash
# The gateway's VM test group: one guest boot; stand-in boards on three dummy USB controllers
# and the board simulator on the fourth.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
gateway=$(realpath "$1")
export KOLBIX_BUILD_DIR=${KOLBIX_BUILD_DIR:-$(dirname "$(dirname "$gateway")")}
exec "$here/../vm/run-in-vm" -t 900 -c 2 -r "$here/../.." -r "$KOLBIX_BUILD_DIR" bash -c '
set -e
source "$1/../vm/guest-lib.sh"
kolbix_guest_setup
kolbix_modprobe usb_f_hid
cd "$1" && exec /usr/bin/python3 vm_gateway_test.py "$2"' vmtest "$here" "$gateway"
