#!/usr/bin/env bash
# Starts the loader of a build on a private X server, in a network namespace of its own (so
# its fixed ports are free and nothing else is measured), gives it a firmware file and runs
# remote_bench against it: the "dir:" and "file:" pair against the loader and against a floor
# server, then "status".
#   bench/remote_bench.sh [BUILD_DIR] [remote_bench options...]
set -euo pipefail
build=$(realpath "${1:-build}")
shift || true
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$source_dir/bench/loader_in_netns.sh"
mkdir -p "$work/fw"
cp "$source_dir/firmware/fixtures/avr-atmega32u4.hex" "$work/fw/blink.hex"
cp "$source_dir/firmware/fixtures/avr-atmega32u4.elf" "$work/fw/blink.elf"
start_loader
"$build/bench/remote_bench" --file-dir "$work/fw/" "$@"
