"""Loader soak in the test VM: the real kolbix under Xvfb in automatic mode (switched on through
the remote control), and one simulated board whose button sends it back into its bootloader,
cycle after cycle. Each cycle must end with the board rebooted and its flash equal to the file;
the loader's open descriptors and resident memory must stay flat from the warm-up cycle on.

The loader's "Verbose Information" window keeps the most recent thousands of log lines, so the
loader's memory grows with its log until the window is full. The soak measures what a line
costs in the running process (a burst of remote "comment:" lines, each logged once) and allows
that much per line logged; everything beyond it counts as growth.

KOLBIX_SOAK=full runs 200 cycles; anything else the CI length of 20. Usage:
    soak_loader.py KOLBIX E2E_EXPECTED_FLASH
The figures go to stdout and to soak_loader.json in KOLBIX_VM_RESULTS."""
import json
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.environ['KOLBIX_SOURCE_DIR'], 'tests/e2e_loader'))
from loaderbed import (Display, ExpectedFlash, Firmware, Kolbix, Sim,  # noqa: E402
                       copy_for_results, first_difference, poll)

FULL = os.environ.get('KOLBIX_SOAK') == 'full'
CYCLES = 200 if FULL else 20
WARM_UP = 10
MODEL = 27
# Growth allowed from the warm-up cycle on, beyond what the log window keeps: GTK and the
# allocator may still settle a few pages; a leak of a device record or an image read per
# cycle is far beyond it over the full run.
RSS_TOLERANCE_KB = 512
CALIBRATION_LINES = 2000
# A burst of lines measures what a kept line costs on its own. Over the cycles glibc's heap also
# fragments around the kept lines, between the short-lived blocks of each cycle: in a build
# without sanitizers the cycles cost up to about 1.8 times the burst's figure per line, with
# ASan's size-class allocator the same as the burst.
LINE_COST_MARGIN = 2.0
RESULT = re.compile(r'^redraw timer set, image (\d+) to show for (\d+) ms$')
REBOOT_OK = 14
# A board back within a second of its reboot switches automatic mode off by design.
REBOOT_TOO_SOON_S = 1.3


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def sample(pid, label, loader):
    status = dict(line.split(':', 1) for line in open('/proc/%d/status' % pid))
    rollup = [line for line in open('/proc/%d/smaps_rollup' % pid) if line.startswith('Rss:')]
    return {'label': label, 'fds': len(os.listdir('/proc/%d/fd' % pid)),
            'vm_rss_kb': int(status['VmRSS'].split()[0]),
            'smaps_rss_kb': int(rollup[0].split()[1]), 'log_lines': len(loader.lines()),
            't_s': round(time.time() - STARTED, 1)}


def log_line_cost(loader):
    """Bytes of resident memory per line the log window keeps, measured in this process."""
    pid = loader.proc.pid
    with socket.create_connection(('127.0.0.1', 3149), timeout=10) as s:
        s.settimeout(10)
        s.recv(64)  # the banner
        before = sample(pid, 'calibration', loader)
        for i in range(CALIBRATION_LINES):
            s.sendall(b'comment: soak calibration line %05d of a typical length\n' % i)
            reply = b''
            while not reply.endswith(b'\r\n'):
                reply += s.recv(64)
    check(poll(lambda: len(loader.lines()) >= before['log_lines'] + CALIBRATION_LINES, 20),
          'the calibration lines were not logged')
    after = sample(pid, 'calibration', loader)
    lines = after['log_lines'] - before['log_lines']
    return max(0, (after['vm_rss_kb'] - before['vm_rss_kb']) * 1024 / lines)


def one_cycle(loader, board, expected, number):
    """The board is in its bootloader: the loader programs and reboots it by itself."""
    mark = loader.mark()
    attaches = len(board.events('attach'))
    # Erased first, so that a flash equal to the file is this cycle's work.
    check(board.ctl('erase').startswith('ok'), 'cycle %d: erase refused' % number)
    check(board.ctl('button').startswith('ok'), 'cycle %d: button refused' % number)
    found = loader.wait_line(RESULT, mark, 60)
    check(found is not None, 'cycle %d: no operation ending; last lines %s' % (
        number, loader.lines()[mark:][-8:]))
    picture = int(RESULT.match(loader.lines()[found]).group(1))
    check(picture == REBOOT_OK, 'cycle %d ended with picture %d: %s' % (
        number, picture, loader.lines()[mark:][-8:]))
    rebooted = time.monotonic()
    # Back in its program: the bootloader attach of this cycle, then the program's.
    check(poll(lambda: len(board.events('attach')) >= attaches + 2, 20),
          'cycle %d: the board did not come back in its program' % number)
    flash = board.memory('flash')
    at = first_difference(flash, expected.flash)
    check(at is None, 'cycle %d: flash differs from the file at 0x%X' % (number, at or 0))
    return rebooted


def run(kolbix, helper, samples, costs):
    firmware = Firmware('/tmp/soak-firmware')
    firmware.use_fixture('avr-atmega32u4')
    expected = ExpectedFlash(helper, firmware.hex, MODEL, '/tmp')
    env = {'ASAN_OPTIONS': 'detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0'}
    with Display() as display, Kolbix(kolbix, display, firmware=firmware, env=env) as loader, \
            Sim('soakld', '--model', MODEL, '--program', '0x0486', '--start', 'program') as board:
        try:
            check(loader.wait_line('initialized, showing main window', 0, 60) is not None,
                  'kolbix did not start')
            check(poll(lambda: loader.status() is not None, 30), 'no remote control')
            check(loader.remote('auto:on') == 'Ok', 'auto:on refused')
            pid = loader.proc.pid
            samples.append(sample(pid, 'start', loader))
            rebooted = 0.0
            started = time.time()
            for number in range(1, CYCLES + 1):
                time.sleep(max(0.0, rebooted + REBOOT_TOO_SOON_S - time.monotonic()))
                rebooted = one_cycle(loader, board, expected, number)
                if number == WARM_UP:
                    costs['line_cost_bytes'] = round(log_line_cost(loader))
                if number == WARM_UP or number == CYCLES or number % max(10, CYCLES // 10) == 0:
                    samples.append(sample(pid, 'cycle %d' % number, loader))
            elapsed = time.time() - started
            status = loader.status()
            check(status is not None and status.get('online_count') == str(CYCLES),
                  'online count %s after %d cycles' % (status and status.get('online_count'),
                                                       CYCLES))
            check(status.get('auto') == '1', 'automatic mode went off')
            return elapsed
        finally:
            copy_for_results(loader.log_path, 'soak-kolbix.log')


def allowed_growth_kb(before, after, line_cost):
    lines = after['log_lines'] - before['log_lines']
    return RSS_TOLERANCE_KB + lines * line_cost * LINE_COST_MARGIN / 1024


def flat(before, after, line_cost):
    allowed = allowed_growth_kb(before, after, line_cost)
    return (after['fds'] == before['fds'] and
            after['vm_rss_kb'] - before['vm_rss_kb'] <= allowed and
            after['smaps_rss_kb'] - before['smaps_rss_kb'] <= allowed)


def main(kolbix, helper):
    samples = []
    failures = []
    costs = {}
    elapsed = None
    try:
        elapsed = run(kolbix, helper, samples, costs)
        by_label = {s['label']: s for s in samples}
        warm, end = by_label['cycle %d' % WARM_UP], by_label['cycle %d' % CYCLES]
        costs['allowed_growth_kb'] = round(allowed_growth_kb(warm, end, costs['line_cost_bytes']))
        costs['growth_kb'] = end['vm_rss_kb'] - warm['vm_rss_kb']
        if not flat(warm, end, costs['line_cost_bytes']):
            failures.append('descriptors or memory grew from cycle %d to cycle %d' % (WARM_UP,
                                                                                   CYCLES))
    except Exception as error:  # reported with the figures gathered so far
        failures.append('%s: %s' % (type(error).__name__, error))
    for s in samples:
        print('%-10s fds %3d  VmRSS %7d kB  smaps Rss %7d kB  log lines %6d  at %6.1f s' % (
            s['label'], s['fds'], s['vm_rss_kb'], s['smaps_rss_kb'], s['log_lines'], s['t_s']))
    print('%d cycles in %s s; %s' % (CYCLES, None if elapsed is None else round(elapsed, 1),
                                     costs))
    results = os.environ.get('KOLBIX_VM_RESULTS')
    if results:
        with open(os.path.join(results, 'soak_loader.json'), 'w') as f:
            json.dump({'mode': 'full' if FULL else 'short', 'cycles': CYCLES,
                       'warm_up_cycle': WARM_UP, 'cycles_s': elapsed and round(elapsed, 1),
                       'rss_tolerance_kb': RSS_TOLERANCE_KB, 'log_allowance': costs,
                       'samples': samples,
                       'failures': failures}, f, indent=1)
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


STARTED = time.time()
if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
