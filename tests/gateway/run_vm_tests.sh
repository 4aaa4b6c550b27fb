#!/usr/bin/env bash
# The gateway's VM test group: one guest boot, stand-in boards on three dummy USB controllers.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
gateway=$(realpath "$1")
exec "$here/../vm/run-in-vm" -t 900 -c 2 bash -c '
set -e
modprobe="/usr/bin/busybox modprobe"
$modprobe dummy_hcd num=3
for m in libcomposite usb_f_hid usbhid hid-generic; do $modprobe $m; done
mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
cd "$1" && exec /usr/bin/python3 vm_gateway_test.py "$2"' vmtest "$here" "$gateway"
