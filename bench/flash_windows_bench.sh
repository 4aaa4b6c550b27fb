#!/usr/bin/env bash
# Runs flash_windows_bench in the test VM under Wine and prints kolbix_flash.exe's figures
# beside their limits.
#   bench/flash_windows_bench.sh [WINDOWS_BUILD] [LINUX_BUILD] [flash_windows_bench.py options...]
# WINDOWS_BUILD (default build-windows) holds bin/kolbix_flash.exe and the two bench programs;
# LINUX_BUILD (default build-test) the simulator.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
windows=$(realpath "${1:-$here/../build-windows}")
linux=$(realpath "${2:-$here/../build-test}")
shift 2 || shift $#
prefix=$linux/wine-prefix
"$here/../tests/vm/wine-prefix.sh" "$prefix"
export KOLBIX_BUILD_DIR=$linux KOLBIX_SOURCE_DIR=$(realpath "$here/..")
exec "$here/../tests/vm/run-in-vm" -t 3000 -c 4 -m 2048 -C max,smap=off -r "$KOLBIX_SOURCE_DIR" \
  -r "$linux" -r "$windows" /bin/bash -c '
  source "$KOLBIX_SOURCE_DIR/tests/vm/guest-lib.sh" && kolbix_guest_setup &&
  source "$KOLBIX_SOURCE_DIR/tests/vm/wine-guest.sh" && wine_guest_start "$0" >/dev/null &&
  export PYTHONPATH=$KOLBIX_SOURCE_DIR/bench:$PYTHONPATH &&
  exec /usr/bin/python3 -B "$KOLBIX_SOURCE_DIR/bench/flash_windows_bench.py" "$@"' "$prefix" \
  "$windows/bin/kolbix_flash.exe" "$windows/bench/program_bench_plain_windows.exe" \
  "$windows/bench/start_bench_minimal_windows.exe" "$@"
