#!/usr/bin/env bash
# Runs production_bench in the test VM (four simulated boards need its USB gadget stack) and
# prints its table.
#   bench/production_bench.sh [BUILD_DIR] [production_bench.py options...]
# KOLBIX_VM_CPUS sets the guest's CPUs (4). Use an optimised build without sanitizers for
# figures, e.g.
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build-bench}")
shift || true
export KOLBIX_BUILD_DIR=$build KOLBIX_SOURCE_DIR=$(realpath "$here/..")
exec "$here/../tests/vm/run-in-vm" -t 1800 -c "${KOLBIX_VM_CPUS:-4}" -r "$KOLBIX_SOURCE_DIR" -r "$build" /bin/bash -c '
  source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh" && kolbix_guest_setup &&
  exec /usr/bin/python3 -B "$KOLBIX_SOURCE_DIR/bench/production_bench.py" "$@"' production_bench \
  "$build/flash/kolbix_flash" "$@"
