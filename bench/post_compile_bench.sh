#!/usr/bin/env bash
# Starts the loader of a build on a private X server, in a network namespace of its own (so
# its fixed ports are free and nothing else is measured), gives it a firmware file and times
# that build's kolbix_post_compile against it with post_compile_bench, then the "dir:" and
# "file:" pair over and over on one connection with remote_bench.
#   bench/post_compile_bench.sh [BUILD_DIR] [post_compile_bench options...]
set -euo pipefail
build=$(realpath "${1:-build}")
shift || true
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$source_dir/bench/loader_in_netns.sh"
mkdir -p "$work/fw"
cp "$source_dir/firmware/fixtures/avr-atmega32u4.hex" "$work/fw/blink.hex"
cp "$source_dir/firmware/fixtures/avr-atmega32u4.elf" "$work/fw/blink.elf"
start_loader
"$build/bench/post_compile_bench" --program "$build/post_compile/kolbix_post_compile" \
    --path "$work/fw" "$@"
# The same two requests repeated on one long connection.
"$build/bench/remote_bench" --requests 200 --clients 1 --file-dir "$work/fw/"
