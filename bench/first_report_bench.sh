#!/usr/bin/env bash
# Runs first_report_bench.py in the test VM (the simulated boards need its USB gadget stack).
#   bench/first_report_bench.sh [BUILD_DIR] [first_report_bench.py options...]
# Use an optimised build without sanitizers for figures, e.g.
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build-bench}")
shift || true
export KOLBIX_BUILD_DIR=$build KOLBIX_SOURCE_DIR=$(realpath "$here/..")
exec "$here/../tests/vm/run-in-vm" -t 1800 -c 2 -r "$KOLBIX_SOURCE_DIR" -r "$build" /bin/bash -c '
  source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh" && kolbix_guest_setup &&
  exec /usr/bin/python3 -B "$KOLBIX_SOURCE_DIR/bench/first_report_bench.py" "$@"' \
  first_report_bench "$build/loader/kolbix" "$@"
