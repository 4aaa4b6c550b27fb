#!/usr/bin/env bash
# Guest side of the device layer's udevd group: udevd runs, with a rule that marks the
# simulated boards' hidraw nodes, while the test binary watches boards come and go.
# Usage (inside the VM, as root): udevd_vm_test.sh TEST_BINARY [GTEST_ARGS...]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../vm/guest-lib.sh"
kolbix_guest_setup || exit 1
export KOLBIX_SIM KOLBIX_SIMCTL
results=${KOLBIX_VM_RESULTS:-/tmp}
mkdir -p /etc/udev/rules.d
echo 'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="16c0", MODE="0604"' \
  >/etc/udev/rules.d/99-kolbix-test.rules
udevd_start /tmp/udevd.log || { tail -20 /tmp/udevd.log; exit 1; }
"$@" --gtest_output="xml:$results/udevd_vm.xml"
rc=$?
udevd_stop
# Its debug output is large; the end of it is what tells why a case failed.
tail -n 2000 /tmp/udevd.log >"$results/udevd.log"
exit $rc
