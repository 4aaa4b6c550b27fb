#!/usr/bin/env bash
# The shipped udev rules, evaluated by udev itself against simulated boards in the test VM:
# each node the loader, the reboot tool or the gateway opens gets the seat user's access tag,
# the serial ports are kept from ModemManager, and a node of another product is left alone.
# Without the rules the same nodes get no tag, so a pass here is the rules' doing.
set -uo pipefail
source "${KOLBIX_SOURCE_DIR:?}/tests/vm/guest-lib.sh"
rules=$KOLBIX_SOURCE_DIR/udev/60-kolbix.rules
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The properties udev would give NODE on its arrival (only the lines this test reads). Without
# a udevd nobody deletes the database entry of a device that left, and an entry left under the
# same device number would lend its tags to the next one: each arrival starts from none.
udev_properties() {
    local path output
    path=$(udevadm info -q path -n "$1") || return 1
    rm -rf /run/udev/data
    output=$(udevadm test --action=add "$path" 2>/dev/null) || return 1
    grep -E '^(CURRENT_TAGS|ID_MM_DEVICE_IGNORE)=' <<<"$output"
    return 0
}

# expect NAME NODE TAGGED(yes|no) MM_IGNORED(yes|no|-)
expect() {
    local name=$1 node=$2 tagged=$3 ignored=$4 props
    props=$(udev_properties "$node") || { fail "$name: udevadm cannot read $node"; return; }
    if grep -q '^CURRENT_TAGS=.*:uaccess:' <<<"$props"; then
        [ "$tagged" = yes ] || fail "$name: $node has the access tag"
    else
        [ "$tagged" = no ] || fail "$name: $node has no access tag"
    fi
    case $ignored in
    yes) grep -qx 'ID_MM_DEVICE_IGNORE=1' <<<"$props" || fail "$name: ModemManager not kept off" ;;
    no) grep -q '^ID_MM_DEVICE_IGNORE=' <<<"$props" && fail "$name: ModemManager kept off" ;;
    esac
    echo "ok: $name ($node)"
}

command -v udevadm >/dev/null || { echo "FAIL: no udevadm (package udev)"; exit 1; }
kolbix_guest_setup || exit 1

sim_start /tmp/boot --model 27 || exit 1
bootloader=$(sim_hidraw /tmp/boot) || exit 1
expect "bootloader without the rules" "$bootloader" no -

mkdir -p /etc/udev/rules.d && cp "$rules" /etc/udev/rules.d/ || exit 1
expect "bootloader" "$bootloader" yes -
sim_stop /tmp/boot

# Each running program's interface, brought up the way the reboot tool and the gateway meet it.
while read -r product kind; do
    dir=/tmp/program-$product
    sim_start "$dir" --model 27 --program "$product" || { fail "simulator $product"; continue; }
    sim_ctl "$dir" run >/dev/null || { fail "run $product"; continue; }
    if [ "$kind" = disk ]; then
        node=$(sim_disk "$dir" 20) && expect "USB disk $product" "$node" yes no
    elif [ "$kind" = serial ]; then
        node=$(sim_tty "$dir" 10) && expect "serial $product" "$node" yes yes
    else
        node=$(sim_hidraw "$dir" 10) && expect "HID program $product" "$node" yes no
    fi
    [ -n "${node:-}" ] || fail "no node for $product"
    sim_stop "$dir"
    node=
done <<'LIST'
0x0483 serial
0x0487 serial
0x0482 hid
0x0484 hid
0x0484 disk
0x0485 hid
0x0486 hid
0x0488 hid
LIST

# A bootloader-shaped HID device under a product the rules do not name.
sim_start /tmp/other --model 27 --variant product-0483 || exit 1
other=$(sim_hidraw /tmp/other) || exit 1
expect "HID device of product 0x0483" "$other" no no
sim_stop /tmp/other

echo "$failures failures"
[ "$failures" -eq 0 ]
