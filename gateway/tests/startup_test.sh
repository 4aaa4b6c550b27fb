#!/usr/bin/env bash
# Start-up of the real program on fixed ports, inside a network namespace of its own so that
# nothing else on the machine can hold or see those ports: port choice, the bind failure and
# its exit status, and silence while working.
set -euo pipefail
gateway=$1
if [ "${IN_NETNS:-}" != 1 ]; then
    if ! unshare -n true 2>/dev/null; then
        echo "no network namespaces here (needs root): skipped"
        exit 77
    fi
    IN_NETNS=1 exec unshare -n bash "$0" "$@"
fi
ip link set lo up
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Holds the given ports with listening sockets until its stdin closes.
hold_ports() {
    python3 -c '
import socket, sys
held = []
for port in map(int, sys.argv[1:]):
    s = socket.socket(); s.bind(("127.0.0.1", port)); s.listen(1); held.append(s)
print("held", flush=True)
sys.stdin.read()' "$@"
}

# Connects to a port and prints what arrives within a moment.
banner_at() {
    python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
data = b""
while len(data) < 14:
    chunk = s.recv(64)
    if not chunk: break
    data += chunk
sys.stdout.write(data.decode())' "$1"
}

wait_listening() {
    for _ in $(seq 100); do
        ss -Hltn "sport = :$1" | grep -q . && return 0
        sleep 0.05
    done
    return 1
}

# 1. The first port held by another program: the next one of the table is taken.
coproc HOLD { hold_ports 28541; }
read -r _ <&"${HOLD[0]}"
"$gateway" >"$work/out1" 2>"$work/err1" &
gw=$!
if wait_listening 4984; then
    [ "$(banner_at 4984)" = kolbix_gateway ] || fail "no banner on 4984"
    [ -z "$(ss -Hltn 'sport = :18924')" ] || fail "a later port is bound too"
else
    fail "gateway does not listen on 4984"
fi
kill "$gw"; wait "$gw" 2>/dev/null || true
[ -s "$work/out1" ] && fail "printed on stdout: $(cat "$work/out1")"
[ -s "$work/err1" ] && fail "printed on stderr: $(cat "$work/err1")"
exec {HOLD[1]}>&-; wait "$HOLD_PID" 2>/dev/null || true

# 2. All six held: the bind failure, status 1, nothing else printed.
coproc HOLD { hold_ports 28541 4984 18924 16924 27183 31091; }
read -r _ <&"${HOLD[0]}"
status=0
timeout 10 "$gateway" >"$work/out2" 2>"$work/err2" || status=$?
[ "$status" = 1 ] || fail "exit status $status, expected 1"
printf 'unable to bind to any port\n' | cmp -s - "$work/err2" ||
    fail "stderr was: $(od -c "$work/err2" | head -3)"
[ -s "$work/out2" ] && fail "printed on stdout: $(cat "$work/out2")"
exec {HOLD[1]}>&-; wait "$HOLD_PID" 2>/dev/null || true

# 3. A restarted gateway gets its first port back although the last run's connection
# lingers in TIME_WAIT (the gateway closed it first, by ending).
"$gateway" 2>"$work/err3" &
gw=$!
wait_listening 28541 || fail "gateway does not listen on 28541"
coproc CLIENT { python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", 28541), timeout=5)
print(s.recv(14).decode(), flush=True)
sys.stdin.read()'; }
read -r banner <&"${CLIENT[0]}"
[ "$banner" = kolbix_gateway ] || fail "no banner on 28541"
kill "$gw"; wait "$gw" 2>/dev/null || true
exec {CLIENT[1]}>&-; wait "$CLIENT_PID" 2>/dev/null || true
ss -Htan state time-wait | grep -q ':28541 ' || fail "test setup: no TIME_WAIT left"
"$gateway" 2>"$work/err3" &
gw=$!
wait_listening 28541 || fail "restarted gateway does not get 28541 back"
kill "$gw"; wait "$gw" 2>/dev/null || true

if [ "$failures" -eq 0 ]; then
    echo "3 passed, 0 failed"
    exit 0
fi
echo "$failures failed"
exit 1
