#!/usr/bin/env bash
# scripts/try-board.sh as someone writing a build integration would use it, in the test VM
# (which has dummy_hcd like a Debian desktop): the board comes up in its bootloader, the real
# loader runs on an X server, kolbix_post_compile hands it a fixture and switches on automatic
# mode, the loader programs the board, the script's flash compare confirms it, the button
# brings the board back, and quitting removes it.
set -uo pipefail
source_dir=${KOLBIX_SOURCE_DIR:?}
build=${KOLBIX_BUILD_DIR:?}
results=${KOLBIX_VM_RESULTS:-/tmp}
out=$results/try-board.out
log=$results/kolbix.log
fixture=avr-atmega32u4
failures=0
pids=()

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
cleanup() {
    local pid
    exec 7>&- 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# Waits up to SEC seconds for a line matching PATTERN in FILE.
wait_for() {
    local file=$1 pattern=$2 sec=${3:-20} i
    for ((i = 0; i < sec * 10; i++)); do
        grep -qE -- "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no line matching '$pattern' in $(basename "$file") after ${sec}s"
    return 1
}
command_to_script() { echo "$1" >&7; }

export ASAN_OPTIONS=detect_leaks=0
rm -f "$out" "$log"  # the results folder outlives a run
mkfifo /tmp/try-board.in
"$source_dir/scripts/try-board.sh" --model 27 --build "$build" </tmp/try-board.in >"$out" 2>&1 &
pids+=($!)
script_pid=$!
exec 7>/tmp/try-board.in
wait_for "$out" '^A virtual Kolbix board \(model 27\) waits in its bootloader at /dev/hidraw[0-9]+\.$'
wait_for "$out" "open $source_dir/firmware/fixtures/$fixture.hex"
command_to_script s
wait_for "$out" '^ok attached=1 mode=bootloader model=27 '
command_to_script f
wait_for "$out" "^flash differs from .*/$fixture.hex$"

echo "== the real loader programs the virtual board"
mkdir -p /tmp/home
Xvfb :42 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
env DISPLAY=:42 HOME=/tmp/home XDG_CONFIG_HOME=/tmp/home/.config XDG_RUNTIME_DIR=/tmp/home \
    KOLBIX_LOG="$log" NO_AT_BRIDGE=1 "$build/loader/kolbix" >/dev/null 2>&1 &
pids+=($!)
wait_for "$log" 'Listening for remote control on port 3149'
# The tool gives the loader's banner 200 ms; under the sanitizers in this VM a loader that is
# still opening the board can take longer, so hand over once it has settled.
wait_for "$log" 'Board is: .*ATMEGA32U4'
# Each reply gets 200 ms; a run that timed out in a busy VM gets two more tries.
for try in 1 2 3; do
    "$build/post_compile/kolbix_post_compile" -file=$fixture -path="$source_dir/firmware/fixtures" \
        >"$results/post_compile.out" 2>&1 && break
    [ "$try" -lt 3 ] && sleep 1 || fail "kolbix_post_compile: $(cat "$results/post_compile.out")"
done
# The EEPROM writer runs first (its own reboot); the board running its program ends it.
wait_for "$out" '^board: .*"event":"attach".*"mode":"program"' 90
command_to_script f
wait_for "$out" "^flash equals .*/$fixture.hex \([0-9]+ bytes\)$"

echo "== the button brings it back; quitting removes it"
command_to_script ""
wait_for "$out" '^board: .*"event":"detach".*"reason":"button"'
wait_for "$out" '^board: .*"event":"attach".*"mode":"bootloader","reason":"button"'
command_to_script q
exec 7>&-
wait "$script_pid"
status=$?
[ "$status" -eq 0 ] || fail "try-board ended with status $status"
wait_for "$out" '^try-board: the virtual board has left USB$' 5
[ ! -e /run/kolbix-try/board/pid ] || fail "the simulator still runs"
for h in /sys/class/hidraw/hidraw*; do
    [ -e "$h" ] || continue
    grep -qx 'HID_UNIQ=KSIMtry' "$h/device/uevent" 2>/dev/null && fail "the board is still on USB: $h"
done

cat "$out"
[ "$failures" -eq 0 ] && echo "try-board checks passed"
[ "$failures" -eq 0 ]
