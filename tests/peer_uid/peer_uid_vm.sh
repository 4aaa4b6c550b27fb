#!/usr/bin/env bash
# Two users on one machine (root and uid 65534): the peer lookup in this kernel, the gateway
# serving only its own user's clients, and two users' loaders, each driven only by its own
# user's tools, which pass over the other user's loader to find their own. Runs in the VM.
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

expect_probe() {  # WHO PORT EXPECTED [ipv6]
    local who=$1 port=$2 expected=$3 got
    if [ "$who" = other ]; then got=$(as_other_user /usr/bin/python3 "$here/probe.py" "$port" ${4:-}); else got=$(probe "$port" ${4:-}); fi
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
expect_probe root 28541 "received=b'kolbix_gateway' closed=0" ipv6
expect_probe other 28541 "received=b'' closed=1" ipv6
kill -0 "${pids[0]}" 2>/dev/null || fail "the gateway ended after refusing a client"

echo "== two users' loaders: the tools find their own user's"
export ASAN_OPTIONS=detect_leaks=0
Xvfb :43 -nolisten tcp -ac >/dev/null 2>&1 &
pids+=($!)
mkdir -p /tmp/root-home /tmp/other-home /tmp/fw
chown 65534:65534 /tmp/other-home
cp "${KOLBIX_SOURCE_DIR:?}"/firmware/fixtures/avr-atmega32u4.{hex,elf} /tmp/fw/
chmod -R a+rX /tmp/fw
rm -f "$results"/loader-*.log
start_loader() {  # USER-KIND HOME [wrapper...]
    local who=$1 home=$2
    shift 2
    "$@" env DISPLAY=:43 HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" \
        KOLBIX_LOG="$home/kolbix.log" NO_AT_BRIDGE=1 "$build/loader/kolbix" >/dev/null 2>&1 &
    pids+=($!)
}
wait_for_line() {  # FILE PATTERN
    local i
    for ((i = 0; i < 300; i++)); do
        grep -qE -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no line matching '$2' in $1"
    return 1
}
# The tool waits 200 ms for each reply; a loader under the sanitizers in a busy VM can take
# longer to read the file, so a run that timed out gets two more tries. Which loader a run
# reaches is checked in the loaders' logs, whatever the number of tries.
post_compile() {
    local try output
    for try in 1 2 3; do
        output=$("$@" "$build/post_compile/kolbix_post_compile" -file=avr-atmega32u4 -path=/tmp/fw 2>&1) &&
            return 0
        sleep 1
    done
    echo "$output"
    return 1
}
# The other user's loader starts first and takes the first port.
start_loader other /tmp/other-home as_other_user
wait_for_line /tmp/other-home/kolbix.log 'Listening for remote control on port 3149'
start_loader root /tmp/root-home
wait_for_line /tmp/root-home/kolbix.log 'Listening for remote control on port 25981'
sleep 1

output=$(post_compile) || fail "root's kolbix_post_compile: $output"
wait_for_line /tmp/root-home/kolbix.log 'remote cmd: "file:avr-atmega32u4.hex"'
wait_for_line /tmp/root-home/kolbix.log 'remote cmd: "auto:on"'
wait_for_line /tmp/other-home/kolbix.log 'remote connection refused'
grep -q 'remote cmd' /tmp/other-home/kolbix.log && fail "root's tool drove the other user's loader"

output=$("$build/reboot/kolbix_reboot" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "root's kolbix_reboot ended with $status: $output"
grep -qF 'Please press the PROGRAM MODE BUTTON' <<<"$output" ||
    fail "root's kolbix_reboot did not reach its own loader's wait: $output"
[ "$(grep -c 'remote connection refused' /tmp/other-home/kolbix.log)" -ge 2 ] ||
    fail "kolbix_reboot was not refused by the other user's loader"
grep -q 'remote cmd' /tmp/other-home/kolbix.log && fail "root's kolbix_reboot drove the other user's loader"

root_commands=$(grep -c 'remote cmd' /tmp/root-home/kolbix.log)
output=$(post_compile as_other_user) || fail "the other user's kolbix_post_compile: $output"
wait_for_line /tmp/other-home/kolbix.log 'remote cmd: "auto:on"'
[ "$(grep -c 'remote cmd' /tmp/root-home/kolbix.log)" -eq "$root_commands" ] ||
    fail "the other user's tool reached root's loader"
cp /tmp/root-home/kolbix.log "$results/loader-root.log"
cp /tmp/other-home/kolbix.log "$results/loader-other.log"

[ "$failures" -eq 0 ] && echo "peer uid checks passed"
[ "$failures" -eq 0 ]
