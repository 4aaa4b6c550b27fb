#!/usr/bin/env bash
# Starts the loader of a build on a private X server, in a network namespace of its own (so
# its fixed ports are free and nothing else is measured), and runs remote_bench against it.
#   bench/remote_bench.sh [BUILD_DIR] [remote_bench options...]
set -euo pipefail
build=$(realpath "${1:-build}")
shift || true
source "$(dirname "${BASH_SOURCE[0]}")/loader_in_netns.sh"
start_loader
"$build/bench/remote_bench" "$@"
