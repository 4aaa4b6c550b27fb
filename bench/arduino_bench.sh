#!/usr/bin/env bash
# Runs arduino_bench in the test VM: one IDE upload through the loader against kolbix_flash
# alone on the same file.   bench/arduino_bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build-bench}")
export KOLBIX_BUILD_DIR=$build KOLBIX_SOURCE_DIR=$(realpath "$here/..")
exec "$here/../tests/vm/run-in-vm" -t 900 -c 2 -C max,smap=off -r "$KOLBIX_SOURCE_DIR" -r "$build" /bin/bash -c '
  source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh" && kolbix_guest_setup &&
  exec /usr/bin/python3 -B "$KOLBIX_SOURCE_DIR/bench/arduino_bench.py" "$@"' arduino_bench \
  "$build/loader/kolbix" "$build/post_compile/kolbix_post_compile" "$build/reboot/kolbix_reboot" \
  "$build/flash/kolbix_flash" "$build/tests/e2e_loader/e2e_expected_flash"
