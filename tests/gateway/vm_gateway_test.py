"""The gateway in the VM against stand-in boards on dummy_hcd: one gateway process runs
through every case in order, the way it would serve a desk for a day."""
import json
import os
import socket
import subprocess
import sys
import time

from caserunner import Cases, check, run
from usb_boards import Board, udcs

PORT = 28541
BUILD_DIR = os.environ.get('KOLBIX_BUILD_DIR', '')
SIM = os.path.join(BUILD_DIR, 'tests/sim/kolbix_sim')
SIMCTL = os.path.join(BUILD_DIR, 'tests/sim/kolbix_simctl')
BANNER = b'kolbix_gateway'


class Client:
    def __init__(self):
        self.sock = socket.create_connection(('127.0.0.1', PORT), timeout=10)
        assert self.expect(len(BANNER)) == BANNER, 'no banner'

    def expect(self, count, timeout=10):
        data = b''
        deadline = time.time() + timeout
        while len(data) < count and time.time() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.time()))
            try:
                chunk = self.sock.recv(count - len(data))
            except socket.timeout:
                break
            if not chunk:
                break
            data += chunk
        return data

    def until(self, ending, timeout=10):
        data = b''
        deadline = time.time() + timeout
        while not data.endswith(ending) and time.time() < deadline:
            data += self.expect(1, timeout=max(0.01, deadline - time.time()))
        return data

    def nothing(self, settle=1.0):
        return self.expect(1 << 16, timeout=settle)

    def send(self, data):
        self.sock.sendall(data)

    def still_connected(self):
        self.sock.setblocking(False)
        try:
            return self.sock.recv(1, socket.MSG_PEEK) != b''
        except BlockingIOError:
            return True
        finally:
            self.sock.setblocking(True)

    def close(self):
        self.sock.close()


class GatewayProcess:
    def __init__(self, binary):
        self.out = open('/tmp/gateway.out', 'w+')
        self.err = open('/tmp/gateway.err', 'w+')
        self.proc = subprocess.Popen([binary], stdout=self.out, stderr=self.err)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(('127.0.0.1', PORT), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError('the gateway does not listen')

    def open_nodes(self):
        nodes = set()
        fd_dir = '/proc/%d/fd' % self.proc.pid
        for fd in os.listdir(fd_dir):
            try:
                nodes.add(os.readlink(os.path.join(fd_dir, fd)))
            except OSError:
                pass
        return {n for n in nodes if n.startswith('/dev/hidraw')}

    def wait_open(self, board, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if board.hidraw in self.open_nodes():
                return True
            time.sleep(0.05)
        return False

    def wait_closed_all(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.open_nodes():
                return True
            time.sleep(0.05)
        return False

    def printed(self):
        self.out.seek(0)
        self.err.seek(0)
        return self.out.read() + self.err.read()


def main(binary):
    controllers = udcs()
    check(len(controllers) >= 4, 'dummy_hcd with four controllers: %s' % controllers)
    board1 = Board('b1', 0x0486, controllers[0])
    board2 = Board('b2', 0x0482, controllers[1])
    foreign = Board('f3', 0x0483, controllers[2])  # same vendor and interface, other product
    gateway = GatewayProcess(binary)
    state = {}

    def never_foreign():
        check(foreign.hidraw is None or foreign.hidraw not in gateway.open_nodes(),
              'the 0x0483 device was opened')

    def no_board_at_start():
        a, b = Client(), Client()
        a.send(b'dropped while no board is there')
        board1.plug()
        check(gateway.wait_open(board1), 'the arriving board was not opened')
        board1.send(b'hello')
        check(a.expect(5) == b'hello', 'first client missed the board')
        check(b.expect(5) == b'hello', 'second client missed the board')
        check(board1.waiting_reports() == [], 'bytes sent without a board reached it later')
        state['a'] = a
        b.close()

    def reports_from_chunks():
        a = state['a']
        data = bytes(range(1, 41))
        with_zeros = b''.join(bytes([0, x]) for x in data)  # zeros never take a place
        a.send(with_zeros)
        got = board1.reports(2)
        check(got == [data[:32], data[32:] + bytes(24)], 'forty bytes gave %r' % got)
        a.send(b'\x07')
        check(board1.reports(1) == [b'\x07' + bytes(31)], 'one byte did not give one report')
        a.send(bytes(5))
        a.send(b'\0Q')
        got = board1.reports(1) + board1.waiting_reports()
        check(got == [b'Q' + bytes(31)], 'zeros alone gave a report: %r' % got)

    def board_zeros_stay_behind():
        a = state['a']
        board1.send(b'\0a\0\0b')
        board1.send(bytes(32))
        board1.send(b'c')
        check(a.expect(3) == b'abc', 'zero bytes of the board crossed')
        check(a.nothing(0.5) == b'', 'more than the non-zero bytes arrived')

    def three_clients_alike():
        three = [Client() for _ in range(3)]
        board1.send(b'same')
        for c in three:
            check(c.expect(4) == b'same', 'a client missed the bytes')
        for i, c in enumerate(three):
            c.send(bytes([ord('x') + i]))
        got = sorted(board1.reports(3))
        check(got == sorted(bytes([ord('x') + i]) + bytes(31) for i in range(3)),
              'the three clients\' chunks: %r' % got)
        for c in three:
            c.close()
        state['a'].nothing(0.2)

    def hundred_clients():
        many = [Client() for _ in range(100)]
        board1.send(b'all100')
        missing = sum(1 for c in many if c.expect(6) != b'all100')
        check(missing == 0, '%d of 100 clients missed the bytes' % missing)
        for c in many:
            c.send(b'm')
        got = board1.reports(100, timeout=60)
        check(len(got) == 100, '%d reports from 100 clients' % len(got))
        for c in many:
            c.close()
        state['a'].nothing(0.2)

    def unplug_and_replug():
        a = state['a']
        board1.unplug()
        check(gateway.wait_closed_all(), 'the gateway kept the unplugged board open')
        check(a.still_connected(), 'the client was dropped with the board')
        a.send(b'lost')
        board1.plug()
        check(gateway.wait_open(board1), 'the board plugged back in was not opened')
        board1.send(b'back')
        check(a.expect(4) == b'back', 'the flow did not resume')
        check(board1.waiting_reports() == [], 'bytes sent while unplugged were kept')

    def first_board_only():
        a = state['a']
        board2.plug()
        foreign.plug()
        time.sleep(2)  # the notifications have long been served
        check(gateway.open_nodes() == {board1.hidraw}, 'open: %s' % gateway.open_nodes())
        never_foreign()
        os.write(board2.fd, b'second'.ljust(32, b'\0'))  # waits in the board until read
        check(a.nothing(1.0) == b'', 'the second board was read while the first served')
        a.send(b'to-first')
        check(board1.reports(1) == [b'to-first'.ljust(32, b'\0')], 'the first board missed it')
        check(board2.waiting_reports() == [], 'the second board got bytes')
        board1.unplug()
        check(gateway.wait_open(board2), 'the second board was not taken after the first left')
        never_foreign()
        board2.send(b'second')
        check(a.until(b'second').endswith(b'second'), 'the second board\'s bytes did not come')
        board2.unplug()
        check(gateway.wait_closed_all(), 'the second board was kept after it left')
        time.sleep(1)
        never_foreign()
        check(gateway.open_nodes() == set(), 'something was opened: %s' % gateway.open_nodes())

    def stalled_board_holds_no_one():
        a = state['a']
        board1.plug()
        check(gateway.wait_open(board1), 'board not opened')
        # The board stops taking reports: after the few its function queues, every host write
        # would hang in the kernel for 5 s.
        for i in range(12):
            a.send(bytes([0x41 + i]))
            time.sleep(0.02)
        started = time.time()
        late = Client()
        waited = time.time() - started
        check(waited < 4, 'a new client waited %.1f s behind the stalled board' % waited)
        board1.send(b'alive')
        check(a.until(b'alive', timeout=6).endswith(b'alive'), 'board bytes stopped flowing')
        taken = board1.waiting_reports(settle=1.0)
        check(len(taken) < 12, 'all %d reports went through a stalled board' % len(taken))
        time.sleep(6)  # the kernel gives up on the write left behind
        board1.waiting_reports(settle=0.5)
        a.send(b'Z')
        check(board1.reports(1) == [b'Z' + bytes(31)], 'the board was not written again')
        late.close()
        never_foreign()

    def simulator_stream():
        # The board simulator's own stream interface, as a board's running program offers it.
        a = state['a']
        board1.unplug()
        check(gateway.wait_closed_all(), 'the stand-in board was kept')
        sim_dir = '/tmp/sim-gateway'
        os.makedirs(sim_dir, exist_ok=True)
        sim_out = open(sim_dir + '/sim.out', 'w')
        sim = subprocess.Popen([SIM, '--dir', sim_dir, '--model', '27', '--name', 'gw',
                                '--udc', controllers[3], '--program', '0x0486',
                                '--start', 'program'], stdout=sim_out, stderr=sim_out)

        def ctl(*command):
            reply = subprocess.run([SIMCTL, sim_dir] + list(command), capture_output=True,
                                   text=True, timeout=20)
            check(reply.returncode == 0, 'simulator %s: %s' % (command, reply.stdout))

        def stream_out():
            with open(sim_dir + '/events.jsonl') as f:
                events = [json.loads(line) for line in f if line.strip()]
            return [bytes.fromhex(e['data']) for e in events if e['event'] == 'stream_out']

        def wait_opened():
            deadline = time.time() + 20
            while time.time() < deadline and not gateway.open_nodes():
                time.sleep(0.05)
            return bool(gateway.open_nodes())

        try:
            check(wait_opened(), 'the simulator\'s stream interface was not opened')
            a.send(b'\0ping')
            check(a.until(b'ping').endswith(b'ping'), 'no echo through the gateway')
            ctl('echo', 'off')
            before = len(stream_out())
            data = bytes(range(1, 41))
            a.send(data)
            deadline = time.time() + 10
            while len(stream_out()) < before + 2 and time.time() < deadline:
                time.sleep(0.05)
            got = stream_out()[before:]
            check(got == [data[:32], data[32:] + bytes(24)], 'the simulator got %r' % got)
            ctl('send', '00616200' + '62')
            check(a.expect(3) == b'abb', 'the simulator\'s bytes arrived with zeros')
            ctl('unplug')
            check(gateway.wait_closed_all(), 'the unplugged simulator was kept')
            check(a.still_connected(), 'the client was dropped with the simulator')
            ctl('plug', 'program')
            check(wait_opened(), 'the simulator was not taken back')
            ctl('send', '6f6b')
            check(a.expect(2) == b'ok', 'the flow did not resume')
        finally:
            sim.terminate()
            sim.wait(timeout=20)

    def silent_and_running():
        check(gateway.proc.poll() is None, 'the gateway ended')
        check(gateway.printed() == '', 'the gateway printed: %r' % gateway.printed())

    cases = Cases()
    for case in [no_board_at_start, reports_from_chunks, board_zeros_stay_behind,
                 three_clients_alike, hundred_clients, unplug_and_replug, first_board_only,
                 stalled_board_holds_no_one, simulator_stream, silent_and_running]:
        cases.case(case)

    def what_the_gateway_holds(case, error):
        print('  gateway holds %s; boards %s' % (
            sorted(gateway.open_nodes()),
            [(b.name, b.hidraw) for b in (board1, board2, foreign)]))
        for task in os.listdir('/proc/%d/task' % gateway.proc.pid):
            wchan = open('/proc/%d/task/%s/wchan' % (gateway.proc.pid, task)).read()
            print('  gateway thread %s waits in %s' % (task, wchan))

    status = run(cases.select(), on_failure=what_the_gateway_holds)
    gateway.proc.kill()
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
