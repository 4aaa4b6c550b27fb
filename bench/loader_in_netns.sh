# Sourced by the benchmarks that measure a running loader. In a network namespace of its own (so
# its fixed ports are free and nothing else is measured) and on a private X server, it gives the
# caller a scratch folder `work` and `start_loader`, which starts `$build/loader/kolbix` there and
# returns once it listens on 3149. The caller sets `build` and passes its own arguments on.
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

start_loader() {
    DISPLAY=":$(cat "$work/display")" HOME="$work" XDG_CONFIG_HOME="$work/config" \
        XDG_RUNTIME_DIR="$work" ASAN_OPTIONS=detect_leaks=0 "$build/loader/kolbix" 2>/dev/null &
    for _ in $(seq 200); do ss -Hltn 'sport = :3149' | grep -q . && break; sleep 0.05; done
}
