#!/usr/bin/env bash
# Guest side of the device group: sets up the gadget stack, then runs the device tests.
# Usage (inside the VM, as root): device_vm_test.sh TEST_BINARY [GTEST_ARGS...]; the test
# binary's XML report goes to KOLBIX_VM_RESULTS when that is set.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../vm/guest-lib.sh"
kolbix_guest_setup || exit 1
# Foreign HID devices (keyboards) beside the boards.
kolbix_modprobe uhid || { echo "device_vm_test: cannot load uhid" >&2; exit 1; }
export KOLBIX_SIM KOLBIX_SIMCTL
# Without udevd nothing changes the nodes' owners; the permission test relies on that.
if [ -n "${KOLBIX_VM_RESULTS:-}" ]; then
  exec "$@" --gtest_output="xml:$KOLBIX_VM_RESULTS/device_vm.xml"
fi
exec "$@"
