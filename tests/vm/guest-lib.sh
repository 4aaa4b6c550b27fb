# Helpers for test scripts that run inside the VM (source this file from bash).
#
#   kolbix_guest_setup            load the gadget and host modules, mount configfs
#   sim_start DIR ARGS...         start kolbix_sim with its state in DIR; waits until ready
#   sim_stop DIR                  stop it (its gadgets are removed)
#   sim_ctl DIR COMMAND...        one control command; prints the reply, fails on "error"
#   sim_hidraw DIR [SEC]          wait for the simulator's hidraw node, print /dev/hidrawN
#   sim_tty DIR [SEC]             wait for its serial port, print /dev/ttyACMn
#   sim_disk DIR [SEC]            wait for its USB disk, print /dev/sdX
#   sim_gone NODE [SEC]           wait until a /dev node has gone
#   sim_wait_event DIR TEXT [SEC] wait until a line of DIR/events.jsonl contains TEXT
#   udevd_start [LOG]             start udevd (its debug output to LOG), wait until it answers
#   udevd_stop                    stop it and remove /run/udev: later cases see no udevd
#   kolbix_udevadm ARGS...        udevadm that works in the guest's chroot
#
# Sourcing it also puts the test bed's Python modules on PYTHONPATH (tests/README.md).
# KOLBIX_BUILD_DIR names the build folder (default: build-test, else build, beside the
# source tree); the simulator is $KOLBIX_BUILD_DIR/tests/sim/kolbix_sim.

KOLBIX_SOURCE_DIR=${KOLBIX_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
# Python finds the test bed's package and the case runner (tests/vm) and the groups that others
# build on: the loader's harness and checks (e2e_loader), kolbix_flash's runs (flash_e2e), the
# real loader under a private display (tools_e2e).
_kolbix_python=$KOLBIX_SOURCE_DIR/tests/vm:$KOLBIX_SOURCE_DIR/tests/e2e_loader
_kolbix_python+=:$KOLBIX_SOURCE_DIR/tests/flash_e2e:$KOLBIX_SOURCE_DIR/tests/tools_e2e
case ":${PYTHONPATH:-}:" in
  *":$_kolbix_python:"*) ;;
  *) export PYTHONPATH=$_kolbix_python${PYTHONPATH:+:$PYTHONPATH} ;;
esac
unset _kolbix_python
if [ -z "${KOLBIX_BUILD_DIR:-}" ]; then
  for d in "$KOLBIX_SOURCE_DIR/build-test" "$KOLBIX_SOURCE_DIR/build"; do
    [ -x "$d/tests/sim/kolbix_sim" ] && { KOLBIX_BUILD_DIR=$d; break; }
  done
fi
KOLBIX_SIM=${KOLBIX_SIM:-$KOLBIX_BUILD_DIR/tests/sim/kolbix_sim}
KOLBIX_SIMCTL=${KOLBIX_SIMCTL:-$KOLBIX_BUILD_DIR/tests/sim/kolbix_simctl}
# ASan's leak checker cannot run under the guest's ptrace-less chroot reliably; the
# simulator's own memory errors are still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

kolbix_modprobe() {
  if command -v modprobe >/dev/null; then modprobe "$@"; else busybox modprobe "$@"; fi
}

kolbix_guest_setup() {
  local m
  [ -d /sys/class/udc ] && [ -e /sys/class/udc/dummy_udc.0 ] || kolbix_modprobe dummy_hcd num=4 ||
    { echo "guest-lib: cannot load dummy_hcd" >&2; return 1; }
  for m in libcomposite usb_f_fs usb_f_mass_storage usbhid hid_generic cdc_acm usb_storage sd_mod; do
    kolbix_modprobe "$m" || { echo "guest-lib: cannot load $m" >&2; return 1; }
  done
  mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
  mkdir -p /run/kolbix-sim
}

# Polls CONDITION (a command) every 20 ms for up to SEC seconds.
# Runs a group's cases: SCRIPT.py in its own folder with ARGS, then says how long they took
# ("WHAT took N ms in the guest"). Returns the script's status.
kolbix_run_cases() {
    local what=$1 script=$2 start rc
    shift 2
    start=$(date +%s%N)
    (cd "$(dirname "$script")" && /usr/bin/python3 -B "$(basename "$script")" "$@")
    rc=$?
    echo "$what took $((($(date +%s%N) - start) / 1000000)) ms in the guest"
    return $rc
}

kolbix_poll() {
  local sec=$1 i
  shift
  for ((i = 0; i < sec * 50; i++)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

sim_start() {
  local dir=$1
  shift
  mkdir -p "$dir"
  rm -f "$dir/ready"
  "$KOLBIX_SIM" --dir "$dir" "$@" >>"$dir/sim.out" 2>&1 &
  echo $! > "$dir/pid"
  if ! kolbix_poll 20 test -s "$dir/ready"; then
    echo "guest-lib: kolbix_sim in $dir did not start:" >&2
    cat "$dir/sim.out" >&2
    return 1
  fi
}

sim_stop() {
  local dir=$1 pid
  pid=$(cat "$dir/pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null
  kolbix_poll 10 bash -c "! kill -0 $pid 2>/dev/null"
  rm -f "$dir/pid"
}

sim_ctl() {
  local dir=$1
  shift
  "$KOLBIX_SIMCTL" "$dir" "$@"
}

_sim_find_hidraw() {
  local serial=$1 h
  for h in /sys/class/hidraw/hidraw*; do
    [ -e "$h" ] || continue
    grep -qx "HID_UNIQ=$serial" "$h/device/uevent" 2>/dev/null || continue
    [ -e "/dev/${h##*/}" ] || continue
    echo "/dev/${h##*/}"
    return 0
  done
  return 1
}

_sim_find_tty() {
  local serial=$1 t
  for t in /sys/class/tty/ttyACM*; do
    [ -e "$t" ] || continue
    [ "$(cat "$t/device/../serial" 2>/dev/null)" = "$serial" ] || continue
    [ -e "/dev/${t##*/}" ] || continue
    echo "/dev/${t##*/}"
    return 0
  done
  return 1
}

_sim_find_disk() {
  local serial=$1 b p
  for b in /sys/block/sd*; do
    [ -e "$b" ] || continue
    p=$(readlink -f "$b/device")
    while [ "$p" != / ] && [ ! -e "$p/serial" ]; do p=$(dirname "$p"); done
    [ "$(cat "$p/serial" 2>/dev/null)" = "$serial" ] || continue
    [ -e "/dev/${b##*/}" ] || continue
    echo "/dev/${b##*/}"
    return 0
  done
  return 1
}

_sim_wait_node() {
  local finder=$1 dir=$2 sec=${3:-10} serial i
  serial=$(cat "$dir/serial") || return 1
  for ((i = 0; i < sec * 50; i++)); do
    "$finder" "$serial" && return 0
    sleep 0.02
  done
  echo "guest-lib: no device of $dir after ${sec}s" >&2
  return 1
}

sim_hidraw() { _sim_wait_node _sim_find_hidraw "$@"; }
sim_tty() { _sim_wait_node _sim_find_tty "$@"; }
sim_disk() { _sim_wait_node _sim_find_disk "$@"; }

sim_gone() {
  local node=$1 sec=${2:-10}
  kolbix_poll "$sec" test ! -e "$node"
}

sim_wait_event() {
  local dir=$1 text=$2 sec=${3:-10}
  kolbix_poll "$sec" grep -qF -- "$text" "$dir/events.jsonl"
}

# systemd's tools refuse to act inside a chroot unless told to; the guest's root is one.
kolbix_udevadm() { SYSTEMD_IGNORE_CHROOT=1 udevadm "$@"; }

udevd_start() {
  local log=${1:-/dev/null}
  if [ ! -x /lib/systemd/systemd-udevd ]; then
    echo "guest-lib: no systemd-udevd (package udev)" >&2
    return 1
  fi
  mkdir -p /run/udev
  # lava-dispatcher-host's rule starts a Python program for every USB device added (to share
  # it with LXC containers); under TCG each run takes seconds and holds up the events behind
  # it. The guest's root is a throw-away overlay, so the rule goes for this boot only.
  rm -f /etc/udev/rules.d/99-lava-dispatcher-host.rules
  SYSTEMD_IGNORE_CHROOT=1 /lib/systemd/systemd-udevd --debug >"$log" 2>&1 &
  echo $! >/run/kolbix-udevd.pid
  if ! kolbix_poll 20 kolbix_udevadm control --ping -t 1 2>/dev/null; then
    echo "guest-lib: udevd did not answer" >&2
    udevd_stop
    return 1
  fi
}

udevd_stop() {
  local pid
  pid=$(cat /run/kolbix-udevd.pid 2>/dev/null) || return 0
  kolbix_udevadm control --exit -t 5 2>/dev/null || kill "$pid" 2>/dev/null
  kolbix_poll 10 bash -c "! kill -0 $pid 2>/dev/null" || kill -9 "$pid" 2>/dev/null
  # The control socket outlives udevd, and the device layer takes it for a running one.
  rm -rf /run/udev /run/kolbix-udevd.pid
}
