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
if [ "${KOLBIX_IN_NETNS:-}" != 1 ]; then
    KOLBIX_IN_NETNS=1 exec unshare -n bash "$0" "$build" "$@"
fi
ip link set lo up
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT
# A display named outright: numbers found by probing can collide across network namespaces.
for _ in $(seq 10); do
    exec {display}> >(cat >"$work/display")
    Xvfb ":$((RANDOM % 20000 + 100))" -displayfd "$display" -nolisten tcp 2>/dev/null &
    exec {display}>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] && break
done
mkdir -p "$work/config" "$work/fw"
cp "$source_dir/firmware/fixtures/avr-atmega32u4.hex" "$work/fw/blink.hex"
cp "$source_dir/firmware/fixtures/avr-atmega32u4.elf" "$work/fw/blink.elf"
DISPLAY=":$(cat "$work/display")" HOME="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work" ASAN_OPTIONS=detect_leaks=0 "$build/loader/kolbix" 2>/dev/null &
for _ in $(seq 200); do ss -Hltn 'sport = :3149' | grep -q . && break; sleep 0.05; done
"$build/bench/post_compile_bench" --program "$build/post_compile/kolbix_post_compile" \
    --path "$work/fw" "$@"
# The same two requests repeated on one long connection.
"$build/bench/remote_bench" --requests 200 --clients 1 --file-dir "$work/fw/"
