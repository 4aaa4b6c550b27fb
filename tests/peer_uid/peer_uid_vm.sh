#!/usr/bin/env bash
# Two users on one machine (root and uid 65534): the peer lookup in this kernel, and the
# gateway serving only its own user's clients. Runs in the test VM.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${KOLBIX_BUILD_DIR:?}
results=${KOLBIX_VM_RESULTS:-/tmp}
failures=0
pids=()

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
}
trap cleanup EXIT

as_other_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
probe() { /usr/bin/python3 "$here/probe.py" "$@"; }

expect_probe() {
    local who=$1 port=$2 expected=$3 got
    if [ "$who" = other ]; then got=$(as_other_user /usr/bin/python3 "$here/probe.py" "$port"); else got=$(probe "$port"); fi
    [ "$got" = "$expected" ] || fail "$who on port $port: '$got', expected '$expected'"
}

wait_for_port() {
    local port=$1 i
    for ((i = 0; i < 250; i++)); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.02
    done
    return 1
}

echo "== the peer lookup in this kernel"
"$build/platform/tests/platform_tests" --gtest_filter='SocketPeer*' --gtest_color=no \
    --gtest_output="xml:$results/socket_peer.xml" || fail "platform_tests SocketPeer*"

echo "== the gateway serves only its own user"
"$build/gateway/kolbix_gateway" 2>"$results/gateway.err" &
pids+=($!)
wait_for_port 28541 || fail "the gateway does not listen on 28541: $(cat "$results/gateway.err")"
expect_probe root 28541 "received=b'kolbix_gateway' closed=0"
expect_probe other 28541 "received=b'' closed=1"
expect_probe root 28541 "received=b'kolbix_gateway' closed=0"
kill -0 "${pids[0]}" 2>/dev/null || fail "the gateway ended after refusing a client"

[ "$failures" -eq 0 ] && echo "peer uid checks passed"
[ "$failures" -eq 0 ]
