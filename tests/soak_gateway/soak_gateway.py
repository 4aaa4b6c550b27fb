"""Gateway soak in the test VM: one kolbix_gateway serves a simulated board through many client
connect/disconnect cycles and board re-plugs; its open descriptors and resident memory must stay
flat once it has warmed up.

KOLBIX_SOAK=full runs 10,000 client cycles and 100 re-plugs; anything else the CI length of
1,000 cycles and 10 re-plugs. The figures go to stdout and to soak_gateway.json in
KOLBIX_VM_RESULTS."""
import json
import os
import socket
import subprocess
import sys
import time

from caserunner import check
from testbed import Sim, poll

PORT = 28541
BANNER = b'kolbix_gateway'
FULL = os.environ.get('KOLBIX_SOAK') == 'full'
CYCLES = 10000 if FULL else 1000
REPLUGS = 100 if FULL else 10
# Growth allowed after warm-up: the allocator may still settle a few pages; a leak of even a
# small record per cycle over thousands of cycles is far beyond this.
RSS_TOLERANCE_KB = 256


class Gateway:
    def __init__(self, binary):
        env = dict(os.environ)
        # ASan keeps freed blocks in a quarantine of up to 256 MB, which would read as growth.
        env['ASAN_OPTIONS'] = 'detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0'
        self.err = open('/tmp/soak-gateway.err', 'w+')
        self.proc = subprocess.Popen([binary], env=env, stdout=self.err, stderr=self.err)
        if not poll(self.listens, timeout=20):
            raise RuntimeError('the gateway does not listen')

    @staticmethod
    def listens():
        try:
            socket.create_connection(('127.0.0.1', PORT), timeout=1).close()
            return True
        except OSError:
            return False

    def descriptors(self):
        return os.listdir('/proc/%d/fd' % self.proc.pid)

    def hidraw_open(self):
        fd_dir = '/proc/%d/fd' % self.proc.pid
        for fd in os.listdir(fd_dir):
            try:
                if os.readlink(os.path.join(fd_dir, fd)).startswith('/dev/hidraw'):
                    return True
            except OSError:
                pass
        return False

    def sample(self, label, expected_fds=None):
        """fd count and memory; waits a moment for closed clients to be noticed first."""
        if expected_fds is not None:
            poll(lambda: len(self.descriptors()) == expected_fds, timeout=5)
        status = dict(line.split(':', 1) for line in open('/proc/%d/status' % self.proc.pid))
        rollup = [line for line in open('/proc/%d/smaps_rollup' % self.proc.pid)
                  if line.startswith('Rss:')]
        return {'label': label, 'fds': len(self.descriptors()),
                'vm_rss_kb': int(status['VmRSS'].split()[0]),
                'smaps_rss_kb': int(rollup[0].split()[1]), 't_s': round(time.time() - STARTED, 1)}


def connect():
    return socket.create_connection(('127.0.0.1', PORT), timeout=10)


def read_exactly(sock, count, timeout=10):
    sock.settimeout(timeout)
    data = b''
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def drain(sock):
    sock.setblocking(False)
    try:
        while sock.recv(65536):
            pass
    except BlockingIOError:
        pass
    finally:
        sock.setblocking(True)


def client_cycle(i):
    """One client's visit, in four ways clients really leave."""
    sock = connect()
    way = i % 4
    if way == 1:
        # Gone without reading the banner: the close resets the connection.
        sock.close()
        return
    if read_exactly(sock, len(BANNER)) != BANNER:
        raise AssertionError('cycle %d: no banner' % i)
    if way == 2:
        sock.sendall(b'c%d' % i)
    elif way == 3:
        sock.shutdown(socket.SHUT_WR)
    sock.close()


def round_trip(observer, text):
    """Bytes from a client reach the board, whose echo comes back to the client."""
    drain(observer)
    observer.sendall(text)
    got = b''
    deadline = time.time() + 10
    while not got.endswith(text) and time.time() < deadline:
        observer.settimeout(max(0.05, deadline - time.time()))
        try:
            chunk = observer.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        got += chunk
    return got.endswith(text)


# Judged by smaps' Rss, which walks the page tables. VmRSS comes from counters each thread
# keeps and hands on only every so many page faults: it was seen 1.9 MB behind smaps at start
# and catching up in the middle of the cycles, with smaps flat. It is printed, not judged.
def flat(before, after):
    return (after['fds'] == before['fds'] and
            after['smaps_rss_kb'] - before['smaps_rss_kb'] <= RSS_TOLERANCE_KB)


def client_phase(gateway, observer, samples):
    warm_up = max(100, CYCLES // 10)
    baseline_fds = len(gateway.descriptors())
    started = time.time()
    for i in range(CYCLES):
        client_cycle(i)
        if i % 100 == 99:
            drain(observer)
        if i + 1 == warm_up:
            samples.append(gateway.sample('clients warm-up (%d)' % warm_up, baseline_fds))
        elif (i + 1) % (CYCLES // 10) == 0 and i + 1 < CYCLES:
            samples.append(gateway.sample('clients (%d)' % (i + 1), baseline_fds))
    elapsed = time.time() - started
    samples.append(gateway.sample('clients end (%d)' % CYCLES, baseline_fds))
    check(round_trip(observer, b'after-clients'), 'the stream stopped during the client cycles')
    return elapsed


def replug_phase(gateway, board, observer, samples):
    warm_up = max(2, REPLUGS // 10)
    baseline_fds = len(gateway.descriptors())
    started = time.time()
    for r in range(REPLUGS):
        check(board.ctl('unplug').startswith('ok'), 'unplug %d refused' % r)
        check(poll(lambda: not gateway.hidraw_open(), timeout=20), 'board %d kept open' % r)
        check(board.ctl('plug', 'program').startswith('ok'), 'plug %d refused' % r)
        check(poll(gateway.hidraw_open, timeout=20), 'board not opened after re-plug %d' % r)
        check(round_trip(observer, b'replug-%d' % r), 'no stream after re-plug %d' % r)
        if r + 1 == warm_up:
            samples.append(gateway.sample('re-plug warm-up (%d)' % warm_up, baseline_fds))
    elapsed = time.time() - started
    samples.append(gateway.sample('re-plug end (%d)' % REPLUGS, baseline_fds))
    return elapsed


def main(binary):
    samples = []
    board = Sim('soakgw', '--model', 27, '--program', '0x0486', '--start', 'program')
    gateway = Gateway(binary)
    failures = []
    client_s = replug_s = None
    try:
        check(poll(gateway.hidraw_open, timeout=20), 'the board was not opened')
        observer = connect()
        check(read_exactly(observer, len(BANNER)) == BANNER, 'no banner')
        check(round_trip(observer, b'hello'), 'no echo through the gateway')
        samples.append(gateway.sample('start'))
        client_s = client_phase(gateway, observer, samples)
        replug_s = replug_phase(gateway, board, observer, samples)
        late = connect()
        check(read_exactly(late, len(BANNER)) == BANNER, 'no banner at the end')
        late.close()
        check(gateway.proc.poll() is None, 'the gateway ended')
        by_label = {s['label'].split(' (')[0]: s for s in samples}
        if not flat(by_label['clients warm-up'], by_label['clients end']):
            failures.append('descriptors or memory grew over the client cycles')
        if not flat(by_label['re-plug warm-up'], by_label['re-plug end']):
            failures.append('descriptors or memory grew over the re-plugs')
    except Exception as error:  # reported with the figures gathered so far
        failures.append('%s: %s' % (type(error).__name__, error))
    finally:
        gateway.proc.kill()
        board.stop()
    report = {'mode': 'full' if FULL else 'short', 'cycles': CYCLES, 'replugs': REPLUGS,
              'client_phase_s': None if client_s is None else round(client_s, 1),
              'replug_phase_s': None if replug_s is None else round(replug_s, 1),
              'rss_tolerance_kb': RSS_TOLERANCE_KB, 'samples': samples, 'failures': failures}
    for s in samples:
        print('%-26s fds %3d  VmRSS %6d kB  smaps Rss %6d kB  at %6.1f s' % (
            s['label'], s['fds'], s['vm_rss_kb'], s['smaps_rss_kb'], s['t_s']))
    print('client cycles: %s s, re-plugs: %s s' % (report['client_phase_s'],
                                                  report['replug_phase_s']))
    results = os.environ.get('KOLBIX_VM_RESULTS')
    if results:
        with open(os.path.join(results, 'soak_gateway.json'), 'w') as f:
            json.dump(report, f, indent=1)
    for failure in failures:
        print('FAIL', failure)
    gateway.err.seek(0)
    printed = gateway.err.read()
    if printed:
        print('the gateway printed:', printed[-2000:])
    return 1 if failures else 0


STARTED = time.time()
if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
