#!/usr/bin/env bash
# The Arduino IDE's VM group, by hand: the IDE's JVM dies now and then in the emulated guest
# (SIGSEGV in its compiled code, under either CPU model), so the group is not part of
# make test.   tests/arduino/run_by_hand.sh [BUILD_DIR] [CASE...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$source_dir/build-test}")
shift || true
results=$build/tests/arduino/arduino_ide_vm.results
mkdir -p "$results"
export KOLBIX_BUILD_DIR=$build KOLBIX_SOURCE_DIR=$source_dir KOLBIX_VM_RESULTS=$results
exec "$source_dir/tests/vm/run-in-vm" -t 600 -m 1536 -C max,smap=off -w "$results" \
  -r "$source_dir" -r "$build" /bin/bash "$here/run.sh" "$build/loader/kolbix" \
  "$build/post_compile/kolbix_post_compile" "$build/reboot/kolbix_reboot" \
  "$build/flash/kolbix_flash" "$build/tests/e2e_loader/e2e_expected_flash" "$@"
