#!/usr/bin/env bash
# Guest side of the gateway's udevd group: stand-in boards on the dummy USB controllers while
# udevd runs. Usage (inside the VM, as root): udevd_vm.sh KOLBIX_GATEWAY
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../vm/guest-lib.sh"
kolbix_guest_setup || exit 1
kolbix_modprobe usb_f_hid || exit 1
udevd_start /tmp/udevd.log || exit 1
cd "$here" && /usr/bin/python3 -B udevd_gateway_test.py "$1"
rc=$?
udevd_stop
[ -n "${KOLBIX_VM_RESULTS:-}" ] && tail -n 2000 /tmp/udevd.log >"$KOLBIX_VM_RESULTS/udevd.log"
exit $rc
