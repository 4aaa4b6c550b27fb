#!/bin/bash
# Guest side of the loader's udevd group: the gadget stack, the project's udev rules, udevd,
# then the cases of e2e_udevd.py against the real kolbix.
# Usage: udevd_run.sh KOLBIX E2E_EXPECTED_FLASH
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
mkdir -p /etc/udev/rules.d && cp "$KOLBIX_SOURCE_DIR/udev/60-kolbix.rules" /etc/udev/rules.d/ ||
  exit 1
# The access tag needs a seat manager, which the guest lacks; this mode stands in for it.
echo 'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="16c0", ATTRS{idProduct}=="0478", MODE="0666"' \
  >/etc/udev/rules.d/99-kolbix-test.rules
udevd_start /tmp/udevd.log || exit 1
cd "$(dirname "${BASH_SOURCE[0]}")" || { udevd_stop; exit 1; }
/usr/bin/python3 -B e2e_udevd.py "$@"
rc=$?
udevd_stop
[ -n "${KOLBIX_VM_RESULTS:-}" ] && tail -n 2000 /tmp/udevd.log >"$KOLBIX_VM_RESULTS/udevd.log"
exit $rc
