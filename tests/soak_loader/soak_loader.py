"""Loader soak in the test VM: the real kolbix under Xvfb in automatic mode (switched on through
the remote control), and one simulated board whose button sends it back into its bootloader,
cycle after cycle. Each cycle must end with the board rebooted and its flash equal to the file;
the loader's open descriptors and resident memory must stay flat from the warm-up cycle on.

The loader's "Verbose Information" window keeps the most recent thousands of log lines, so the
loader's memory grows with its log until the window is full, and not after: at about 40 lines
a cycle that would take a hundred cycles. So at the warm-up cycle a burst of remote "comment:"
lines, longer than any line a cycle logs, fills the window past the point where it first drops
its oldest lines; from then on no memory is allowed for the log, and the cycles must stay flat
within a few pages.

KOLBIX_SOAK=full runs 200 cycles; anything else the CI length of 20. Usage:
    soak_loader.py KOLBIX E2E_EXPECTED_FLASH plain|sanitized
The figures go to stdout and to soak_loader.json in KOLBIX_VM_RESULTS."""
import json
import os
import re
import socket
import sys
import time

from caserunner import check
from loaderbed import (Display, ExpectedFlash, Firmware, Kolbix, Sim,
                       copy_for_results, first_difference, poll)

FULL = os.environ.get('KOLBIX_SOAK') == 'full'
CYCLES = 200 if FULL else 20
WARM_UP = 10
MODEL = 27
# Growth allowed once the log window is full. GTK itself keeps about 1.3 kB of heap a cycle
# (mostly in showing and hiding the progress dialog and repainting it and the picture), which
# glibc serves from free heap pages for the first hundreds of cycles: 190 cycles of it are half
# this at most. A leak of a device record or an image read per cycle is far beyond it.
RSS_TOLERANCE_KB = 512
# With sanitizers that heap growth reaches the resident memory at once: ASan keeps blocks of each
# size apart, so pages the log text freed do not serve GTK's small blocks, and its redzones make
# them larger. A full run grew 400 kB over 190 cycles, about 2.1 kB a cycle.
SANITIZED_KB_PER_CYCLE = 3
# The longest line a cycle logs is about 60 characters with its time prefix. The window's
# pending text only grows when it holds more characters than ever before, so lines longer than
# those leave it nothing to grow into later.
FILL_LINE = b'comment: soak fill line %05d, longer than any line one programming cycle logs ....\n'
RESULT = re.compile(r'^redraw timer set, image (\d+) to show for (\d+) ms$')
REBOOT_OK = 14
# A board back within a second of its reboot switches automatic mode off by design.
REBOOT_TOO_SOON_S = 1.3


def open_descriptors(pid):
    """The loader opens sysfs files and device nodes for a moment on every poll; the fewest of a
    few readings is what it holds."""
    counts = []
    for _ in range(3):
        counts.append(len(os.listdir('/proc/%d/fd' % pid)))
        time.sleep(0.05)
    return min(counts)


def sample(pid, label, loader):
    status = dict(line.split(':', 1) for line in open('/proc/%d/status' % pid))
    rollup = [line for line in open('/proc/%d/smaps_rollup' % pid) if line.startswith('Rss:')]
    return {'label': label, 'fds': open_descriptors(pid),
            'vm_rss_kb': int(status['VmRSS'].split()[0]),
            'smaps_rss_kb': int(rollup[0].split()[1]), 'log_lines': len(loader.lines()),
            't_s': round(time.time() - STARTED, 1)}


def log_window_limits():
    """The lines the log window keeps and the chunk it drops, read from the loader's sources."""
    path = os.path.join(os.environ['KOLBIX_SOURCE_DIR'], 'loader/app/loader_log.h')
    text = open(path).read()
    found = [re.search(r'\b%s = (\d+);' % name, text)
             for name in ('LOG_WINDOW_KEPT_LINES', 'LOG_WINDOW_TRIM_CHUNK')]
    check(all(found), 'no log window limits in %s' % path)
    return [int(f.group(1)) for f in found]


def fill_log_window(loader, before):
    """Logs lines until the window has dropped its oldest ones twice: every line the loader
    logs goes to the window, so its count is the log file's. Returns the sample after it."""
    kept, chunk = log_window_limits()
    wanted = kept + 2 * chunk
    count = max(0, wanted - before['log_lines'])
    with socket.create_connection(('127.0.0.1', 3149), timeout=10) as s:
        s.settimeout(10)
        s.recv(64)  # the banner
        for i in range(count):
            s.sendall(FILL_LINE % i)
            reply = b''
            while not reply.endswith(b'\r\n'):
                reply += s.recv(64)
    check(poll(lambda: len(loader.lines()) >= wanted, 20), 'the fill lines were not logged')
    return sample(loader.proc.pid, 'log full', loader)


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


def run(kolbix, helper, samples, figures):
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
                samples.append(sample(pid, 'cycle %d' % number, loader))
                if number == WARM_UP:
                    full = fill_log_window(loader, samples[-1])
                    figures['log_window_kb'] = full['vm_rss_kb'] - samples[-1]['vm_rss_kb']
                    samples.append(full)
            elapsed = time.time() - started
            status = loader.status()
            check(status is not None and status.get('online_count') == str(CYCLES),
                  'online count %s after %d cycles' % (status and status.get('online_count'),
                                                       CYCLES))
            check(status.get('auto') == '1', 'automatic mode went off')
            return elapsed
        finally:
            copy_for_results(loader.log_path, 'soak-kolbix.log')


def allowed_growth_kb(cycles, sanitized):
    return RSS_TOLERANCE_KB + (cycles * SANITIZED_KB_PER_CYCLE if sanitized else 0)


# Judged by smaps' Rss, which walks the page tables; VmRSS, from counters each thread hands on
# only every so many page faults, can lag it by megabytes and catch up at any time.
def flat(before, after, allowed):
    return (after['fds'] == before['fds'] and
            after['smaps_rss_kb'] - before['smaps_rss_kb'] <= allowed)


def shown(sample):
    """The samples printed: the warm-up, the full log, every tenth of the run, the end."""
    label = sample['label']
    if not label.startswith('cycle '):
        return True
    number = int(label.split()[1])
    return number in (WARM_UP, CYCLES) or number % max(10, CYCLES // 10) == 0


def main(kolbix, helper, build):
    samples = []
    failures = []
    figures = {}
    elapsed = None
    try:
        elapsed = run(kolbix, helper, samples, figures)
        by_label = {s['label']: s for s in samples}
        full, end = by_label['log full'], by_label['cycle %d' % CYCLES]
        figures['growth_kb'] = end['smaps_rss_kb'] - full['smaps_rss_kb']
        figures['allowed_growth_kb'] = allowed_growth_kb(CYCLES - WARM_UP, build == 'sanitized')
        if not flat(full, end, figures['allowed_growth_kb']):
            failures.append('descriptors or memory grew from cycle %d (log full) to cycle %d' %
                            (WARM_UP, CYCLES))
    except Exception as error:  # reported with the figures gathered so far
        failures.append('%s: %s' % (type(error).__name__, error))
    for s in filter(shown, samples):
        print('%-10s fds %3d  VmRSS %7d kB  smaps Rss %7d kB  log lines %6d  at %6.1f s' % (
            s['label'], s['fds'], s['vm_rss_kb'], s['smaps_rss_kb'], s['log_lines'], s['t_s']))
    print('%d cycles in %s s; %s' % (CYCLES, None if elapsed is None else round(elapsed, 1),
                                     figures))
    results = os.environ.get('KOLBIX_VM_RESULTS')
    if results:
        with open(os.path.join(results, 'soak_loader.json'), 'w') as f:
            json.dump({'mode': 'full' if FULL else 'short', 'cycles': CYCLES,
                       'warm_up_cycle': WARM_UP, 'cycles_s': elapsed and round(elapsed, 1),
                       'rss_tolerance_kb': RSS_TOLERANCE_KB, 'figures': figures,
                       'samples': samples,
                       'failures': failures}, f, indent=1)
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


STARTED = time.time()
if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
