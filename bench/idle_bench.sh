#!/usr/bin/env bash
# Runs idle_bench.py in the test VM (uhid makes the foreign HID devices) and prints its table.
#   bench/idle_bench.sh [BUILD_DIR] [idle_bench.py options...]
# Use an optimised build without sanitizers for figures, e.g.
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build-bench}")
shift || true
export KOLBIX_BUILD_DIR=$build KOLBIX_SOURCE_DIR=$(realpath "$here/..")
exec "$here/../tests/vm/run-in-vm" -t 3600 -c 2 -M uhid,hid-generic -r "$KOLBIX_SOURCE_DIR" \
  -r "$build" /usr/bin/python3 -B "$KOLBIX_SOURCE_DIR/bench/idle_bench.py" \
  "$build/loader/kolbix" "$build/gateway/kolbix_gateway" "$@"
