#!/bin/bash
# Guest side of vm_simulator_selftest: set the gadget stack up, then run every case.
set -u
source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh"
kolbix_guest_setup || exit 1
start=$(date +%s%N)
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
/usr/bin/python3 -B selftest.py "$@"
rc=$?

# The shell helpers that other VM groups source, used the way they use them.
guest_lib_case() {
  local d=/tmp/sim-guestlib node tty
  sim_start $d --model 27 --name guestlib --start program || return 1
  tty=$(sim_tty $d) || return 1
  sim_ctl $d button >/dev/null || return 1
  sim_gone "$tty" || return 1
  node=$(sim_hidraw $d) || return 1
  sim_wait_event $d '"reason":"button"' || return 1
  sim_ctl $d frobnicate >/dev/null && return 1
  sim_stop $d
  [ ! -e /sys/kernel/config/usb_gadget/kolbix_guestlib_boot ] || return 1
}
if [ $# -eq 0 ]; then
  if guest_lib_case; then echo "PASS guest_lib_helpers"; else echo "FAIL guest_lib_helpers"; rc=1; fi
fi
echo "self-tests took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
exit $rc
