#!/usr/bin/env bash
# Runs gateway_bench in the test VM (uhid needs a kernel of our own) and prints its table.
#   bench/gateway_bench.sh [BUILD_DIR] [gateway_bench options...]
# Use an optimised build without sanitizers for figures, e.g.
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build-bench}")
shift || true
exec "$here/../tests/vm/run-in-vm" -t 900 -c 4 -M uhid,hid-generic -r "$build" \
  "$build/bench/gateway_bench" "$build/gateway/kolbix_gateway" "$@"
