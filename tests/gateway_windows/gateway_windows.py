"""kolbix_gateway.exe under Wine inside the test VM, against stand-in boards on dummy_hcd (the
Linux gateway's group's boards): the board's stream reaches Windows clients both ways, through
Wine's hidraw bus, SetupAPI, hid.dll and the device notification; clients that are not our
user's Windows programs are refused; the port table and its failure at start-up.

usage: gateway_windows.py KOLBIX_GATEWAY_EXE STREAM_RELAY_EXE [CASE...]

The guest's Wine is set up by run.sh (tests/vm/wine-guest.sh) before this runs. The clients
are stream_relay.exe, a Windows program that relays between the gateway and a socket of this
script: under Wine, only Windows programs have an owner that the gateway's check can see."""
import socket
import subprocess
import sys
import time

from caserunner import Cases, check, parse_selection, run
from usb_boards import Board, udcs
from vm_gateway_test import Client

PORTS = [28541, 4984, 18924, 16924, 27183, 31091]
BANNER = b'kolbix_gateway'
CASES = Cases()
case = CASES.case
context = {}


class RelayClient(Client):
    """A gateway client through stream_relay.exe; reads and writes like the direct Client."""

    def __init__(self, port=PORTS[0]):
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        listener.settimeout(60)
        self.relay = subprocess.Popen(
            ['wine', context['relay'], str(port), str(listener.getsockname()[1])],
            stdin=subprocess.DEVNULL, stderr=open('/tmp/relay.err', 'a'))
        try:
            self.sock, _ = listener.accept()
        finally:
            listener.close()
        banner = self.expect(len(BANNER), timeout=60)
        check(banner == BANNER, 'the relay brought %r, not the banner' % banner)

    def close(self):
        self.sock.close()
        self.relay.wait(timeout=60)


class Gateway:
    """kolbix_gateway.exe under Wine, once it listens on port."""

    def __init__(self, exe, port=PORTS[0], log='/tmp/gateway.err'):
        self.err = open(log, 'w+')
        self.proc = subprocess.Popen(['wine', exe], stdin=subprocess.DEVNULL,
                                     stdout=self.err, stderr=self.err)
        deadline = time.time() + 60
        while not listening(port):
            check(self.proc.poll() is None, 'the gateway ended: %s' % self.printed())
            check(time.time() < deadline, 'the gateway does not listen')
            time.sleep(0.1)

    def printed(self):
        self.err.seek(0)
        return self.err.read()

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def listening(port):
    with open('/proc/net/tcp') as table:
        return any(line.split()[1] == '0100007F:%04X' % port and line.split()[3] == '0A'
                   for line in table.readlines()[1:])


def direct_banner(user=None):
    """What a Linux client (not a Windows program) gets from the gateway, as root or user."""
    code = ('import socket\n'
            's = socket.create_connection(("127.0.0.1", %d), timeout=30)\n'
            'data = b""\n'
            'while True:\n'
            '    chunk = s.recv(64)\n'
            '    if not chunk: break\n'
            '    data += chunk\n'
            'print(repr(data))\n' % PORTS[0])
    command = ['/usr/bin/python3', '-c', code]
    if user is not None:
        command = ['setpriv', '--reuid=%d' % user, '--regid=%d' % user, '--clear-groups'] + command
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return done.stdout.strip() or done.stderr.strip()


def synced(board, clients):
    """Waits until the gateway serves the board: it pings until a client sees a ping, then
    sends a mark after which each client's stream is at a known place. A board the gateway has
    not opened yet loses its pings; once one has come, every later byte comes too."""
    first = clients[0]
    deadline = time.time() + 60
    while True:
        board.send(b'p')
        if first.expect(1, timeout=0.5) == b'p':
            break
        check(time.time() < deadline, 'the gateway never served the board')
    board.send(b'#mark#')
    for c in clients:
        got = c.until(b'#mark#', timeout=30)
        check(got.endswith(b'#mark#') and set(got[:-6]) <= {ord('p')},
              'before the mark came %r' % got)


@case
def a_board_plugged_after_the_start_is_served_both_ways():
    a, b = RelayClient(), RelayClient()
    a.send(b'dropped while no board is there')
    board = context['board']
    board.plug()
    synced(board, [a, b])
    board.send(b'\0he\0llo')
    check(a.expect(5) == b'hello', 'first client missed the board')
    check(b.expect(5) == b'hello', 'second client missed the board')
    data = bytes(range(1, 41))
    a.send(b''.join(bytes([0, x]) for x in data))  # zeros never take a place
    got = board.reports(2)
    check(got == [data[:32], data[32:] + bytes(24)], 'forty bytes gave %r' % got)
    b.send(b'\x07')
    check(board.reports(1) == [b'\x07' + bytes(31)], 'one byte did not give one report')
    check(board.waiting_reports() == [], 'bytes sent without a board reached it later')
    context['a'] = a
    b.close()


@case
def unplugged_and_plugged_again_the_flow_resumes():
    a, board = context['a'], context['board']
    board.unplug()
    check(a.still_connected(), 'the client was dropped with the board')
    board.plug()
    synced(board, [a])
    a.send(b'again')
    check(board.reports(1) == [b'again' + bytes(27)], 'the board missed the client')


@case
def clients_that_are_not_our_users_windows_programs_are_refused():
    # Under Wine, a Linux program's connection has no Windows process behind it, and another
    # user's program none either: neither owner can be told, and both are refused before the
    # banner. (Another user's Windows process is refused by its token: platform_tests.)
    check(direct_banner() == "b''", 'a Linux client of root got %s' % direct_banner())
    check(direct_banner(65534) == "b''", 'a client of another user got %s' % direct_banner(65534))
    check(context['a'].still_connected(), 'the admitted client was dropped')


@case
def a_second_gateway_takes_the_next_port_and_none_left_fails():
    # The first gateway holds 28541 for itself alone: a second binds the next port.
    second = Gateway(context['exe'], PORTS[1], '/tmp/gateway2.err')
    try:
        c = RelayClient(PORTS[1])
        c.close()
    finally:
        second.stop()
    held = []
    for port in PORTS[1:]:
        s = socket.socket()
        s.bind(('127.0.0.1', port))
        s.listen(1)
        held.append(s)
    try:
        third = subprocess.run(['wine', context['exe']], stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=120)
    finally:
        for s in held:
            s.close()
    said = third.stderr.replace('\r\n', '\n')
    check(third.returncode == 1 and said == 'unable to bind to any port\n',
          'with every port taken: exit %d, %r' % (third.returncode, said))


@case
def silent_and_running():
    gateway = context['gateway']
    check(gateway.proc.poll() is None, 'the gateway ended')
    check(gateway.printed() == '', 'the gateway printed: %r' % gateway.printed())


def main(argv):
    context['exe'], context['relay'] = argv[0], argv[1]
    controllers = udcs()
    check(len(controllers) >= 1, 'no dummy USB controller')
    context['board'] = Board('w1', 0x0486, controllers[0])
    gateway = Gateway(context['exe'])
    context['gateway'] = gateway
    status = run(CASES.select(*parse_selection(argv[2:])))
    gateway.stop()
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
