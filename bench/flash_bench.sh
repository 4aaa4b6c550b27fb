#!/usr/bin/env bash
# Runs flash_bench in the test VM (the simulated boards need its USB gadget stack) and prints
# kolbix_flash's figures beside their limits, with the window's node-to-first-report figure.
#   bench/flash_bench.sh [BUILD_DIR] [flash_bench.py options...]
# Use an optimised build without sanitizers, with the tests (for the simulator), e.g.
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-bench --target kolbix kolbix_flash program_bench_plain kolbix_sim kolbix_simctl
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build-bench}")
shift || true
export KOLBIX_BUILD_DIR=$build KOLBIX_SOURCE_DIR=$(realpath "$here/..")
exec "$here/../tests/vm/run-in-vm" -t 3000 -c 4 -r "$KOLBIX_SOURCE_DIR" -r "$build" /bin/bash -c '
  source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh" && kolbix_guest_setup &&
  exec /usr/bin/python3 -B "$KOLBIX_SOURCE_DIR/bench/flash_bench.py" "$@"' flash_bench \
  "$build/flash/kolbix_flash" "$build/bench/program_bench_plain" "$build/loader/kolbix" "$@"
