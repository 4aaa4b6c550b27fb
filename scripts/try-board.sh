#!/usr/bin/env bash
# try-board.sh [--model N] [--program PID] [--file HEX] [--build DIR]
#
# A virtual Kolbix board on this machine, for trying the loader without hardware: loads the
# kernel's dummy USB host and device controller (dummy_hcd) and the gadget drivers, then runs
# the test bed's board simulator in its bootloader until you quit. Start `kolbix` as yourself
# in another terminal or from the menu and program the board. Run as root (make try-board
# asks sudo for you). The kernel modules stay loaded afterwards.
#
# While it runs, type a command and Enter:
#   (empty)  press the board's button: back into the bootloader
#   s        the simulator's status line
#   f        compare the board's flash with the HEX file
#   q        quit (also Ctrl-C or end of input): the board leaves USB
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/.." && pwd)
model=27
program=0x0483
hex=
state=/run/kolbix-try

usage() {
    sed -n '2,15s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
    exit 2
}

while [ $# -gt 0 ]; do
    case $1 in
        --model) model=${2:-}; shift 2 ;;
        --program) program=${2:-}; shift 2 ;;
        --file) hex=${2:-}; shift 2 ;;
        --build) export KOLBIX_BUILD_DIR=${2:-}; shift 2 ;;
        *) usage ;;
    esac
done
[[ $model =~ ^(2[5-9]|3[0-3])$ ]] || { echo "try-board: --model takes 25 to 33" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "try-board: run as root (sudo $0 ...)" >&2; exit 2; }

export KOLBIX_SOURCE_DIR=$source_dir
# shellcheck source=../tests/vm/guest-lib.sh
source "$source_dir/tests/vm/guest-lib.sh"
[ -x "${KOLBIX_SIM:-}" ] ||
    { echo "try-board: no kolbix_sim; build first (make build, or --build DIR)" >&2; exit 1; }

fixture_of_model() {
    local name
    name=$(awk -v m="$1" '$1 == m {print $3}' "$source_dir/firmware/fixtures/index.txt")
    [ -n "$name" ] && echo "$source_dir/firmware/fixtures/$name.hex"
}
[ -n "$hex" ] || hex=$(fixture_of_model "$model")

rules_installed() {
    local d
    for d in /etc/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d; do
        [ -e "$d/60-kolbix.rules" ] && return 0
    done
    return 1
}

watcher=
cleanup() {
    [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
    sim_stop "$state/board" 2>/dev/null
    echo "try-board: the virtual board has left USB"
}

start_board() {
    if ! kolbix_guest_setup; then
        echo "try-board: the kernel's USB gadget modules are missing (dummy_hcd, libcomposite," >&2
        echo "usb_f_fs); Debian's own kernels have them" >&2
        return 1
    fi
    rm -rf "$state/board"
    mkdir -p "$state"
    sim_start "$state/board" --model "$model" --name try --program "$program" || return 1
    trap cleanup EXIT
    trap 'exit 130' INT TERM
}

# Attach, detach and the reboot requests, as the simulator logs them.
watch_events() {
    tail -n0 -F "$state/board/events.jsonl" 2>/dev/null |
        grep --line-buffered -E '"event":"(attach|detach|bad_report|reboot_request)"' |
        sed -u 's/^/board: /' &
    watcher=$!
}

compare_flash() {
    local image=$state/board/file.bin size start
    [ -f "$hex" ] || { echo "no HEX file to compare with"; return; }
    objcopy -I ihex -O binary --gap-fill 0xFF "$hex" "$image" 2>/dev/null ||
        { echo "cannot convert $hex"; return; }
    size=$(stat -c %s "$image")
    # The binary begins at the file's lowest address, which need not be the start of the flash.
    start=$(objdump -h "$hex" 2>/dev/null | awk '$2 ~ /^\.sec/ {print $4}' | sort | head -n 1)
    start=$((16#${start:-0}))
    if cmp -s -n "$size" -i "0:$start" "$image" "$state/board/flash.bin"; then
        echo "flash equals $hex ($size bytes)"
    else
        echo "flash differs from $hex"
    fi
}

show_intro() {
    local node=$1
    echo
    echo "A virtual Kolbix board (model $model) waits in its bootloader at $node."
    if ! rules_installed; then
        echo "No udev rules for Kolbix boards are installed, so only root may open it. Install"
        echo "the package, or: install -m 644 $source_dir/udev/60-kolbix.rules /etc/udev/rules.d/"
        echo "and restart this script."
    fi
    echo "Start the loader as yourself (kolbix, or $KOLBIX_BUILD_DIR/loader/kolbix),"
    [ -n "$hex" ] && echo "open $hex"
    echo "and choose Program, or switch Automatic Mode on."
    echo "Commands: Enter = press the button, s = status, f = compare the flash, q = quit"
}

run_commands() {
    local command
    while read -r command; do
        case $command in
            "") sim_ctl "$state/board" button ;;
            s) sim_ctl "$state/board" status ;;
            f) compare_flash ;;
            q) break ;;
            *) echo "Enter = button, s = status, f = compare the flash, q = quit" ;;
        esac
    done
}

start_board || exit 1
node=$(sim_hidraw "$state/board" 20) || exit 1
show_intro "$node"
watch_events
run_commands
