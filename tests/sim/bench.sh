#!/bin/bash
# Measures the simulator's report rate in the test VM: 131-byte (model 25) and 1089-byte
# (model 30) write reports, each for SECONDS (default 5), against the build in BUILD_DIR
# (default build, beside the sources). Usage: tests/sim/bench.sh [BUILD_DIR] [SECONDS]
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$src/build}")
seconds=${2:-5}
[ -x "$build/tests/sim/kolbix_sim_bench" ] || { echo "build $build first (KOLBIX_BENCH=ON)" >&2; exit 1; }
exec "$src/tests/vm/run-in-vm" -t 300 -r "$src" -r "$build" /bin/bash -c "
  export KOLBIX_BUILD_DIR='$build'
  source '$src/tests/vm/guest-lib.sh'
  kolbix_guest_setup || exit 1
  for model in 25 30; do
    sim_start /tmp/bench\$model --model \$model --name b\$model --program none || exit 1
    node=\$(sim_hidraw /tmp/bench\$model) || exit 1
    '$build/tests/sim/kolbix_sim_bench' \$node \$model $seconds || exit 1
    sim_stop /tmp/bench\$model
  done"
