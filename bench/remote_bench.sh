#!/usr/bin/env bash
# Starts the loader of a build on a private X server, in a network namespace of its own (so
# its fixed ports are free and nothing else is measured), and runs remote_bench against it.
#   bench/remote_bench.sh [BUILD_DIR] [remote_bench options...]
set -euo pipefail
build=$(realpath "${1:-build}")
shift || true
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
mkdir -p "$work/config"
DISPLAY=":$(cat "$work/display")" HOME="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work" ASAN_OPTIONS=detect_leaks=0 "$build/loader/kolbix" 2>/dev/null &
for _ in $(seq 200); do ss -Hltn 'sport = :3149' | grep -q . && break; sleep 0.05; done
"$build/bench/remote_bench" "$@"
