#!/usr/bin/env python3
"""The Arduino package on this machine, no boards: Debian's arduino-builder compiles the test's
sketches for the Kolbix boards as install-arduino.sh installs them, each HEX file is read by the
firmware library (e2e_expected_flash) and its ELF cross-check must find the board's chip, and the
post-build hook must hand each build to kolbix_post_compile.

usage: compile_test.py E2E_EXPECTED_FLASH
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.environ.get('KOLBIX_SOURCE_DIR') or os.path.join(os.path.dirname(__file__), '..', '..')
SKETCHES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'sketches')
HARDWARE = '/usr/share/arduino/hardware'

# board, its code size, block size
BOARDS = {'fjord': (32256, 128), 'ridge': (130048, 256), 'grove': (64512, 256), 'wisp': (15872, 128)}

# A stand-in for the installed tools: it logs its arguments, one call a line.
FAKE_TOOL = '#!/bin/sh\nprintf "%s\\n" "$(basename "$0") $*" >> "$(dirname "$0")/calls"\n'

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)
        print('FAIL: ' + text)
    return ok


class Bench:
    def __init__(self, root, expected_flash):
        self.root = root
        self.expected_flash = expected_flash
        self.tools = os.path.join(root, 'tools')
        self.sketchbook = os.path.join(root, 'sketch book')  # a space: the patterns quote paths
        os.makedirs(self.tools)
        for program in ('kolbix_post_compile', 'kolbix', 'kolbix_reboot', 'kolbix_flash'):
            path = os.path.join(self.tools, program)
            with open(path, 'w') as f:
                f.write(FAKE_TOOL)
            os.chmod(path, 0o755)
        self.install()

    def install(self, tools=None):
        subprocess.run([os.path.join(SOURCE, 'scripts', 'install-arduino.sh'), '--tools',
                        tools or self.tools, self.sketchbook], check=True, stdout=subprocess.DEVNULL)

    def set_tools_path(self, path):
        local = os.path.join(self.sketchbook, 'hardware', 'kolbix', 'avr', 'platform.local.txt')
        with open(local, 'w') as f:
            f.write('tools.kolbix.path=%s\ntools.kolbix_flash.path=%s\n' % (path, path))

    def calls(self):
        path = os.path.join(self.tools, 'calls')
        if not os.path.exists(path):
            return []
        with open(path) as f:
            lines = f.read().splitlines()
        os.unlink(path)
        return lines

    def compile(self, sketch, board, defines=''):
        build = os.path.join(self.root, 'build %s %s' % (sketch, board))
        shutil.rmtree(build, ignore_errors=True)
        os.makedirs(build)
        command = ['arduino-builder', '-compile', '-hardware', HARDWARE,
                   '-hardware', os.path.join(self.sketchbook, 'hardware'),
                   '-tools', HARDWARE + '/tools', '-fqbn', 'kolbix:avr:' + board,
                   '-build-path', build, '-core-api-version', '10819',
                   os.path.join(SKETCHES, sketch, sketch + '.ino')]
        if defines:
            command[1:1] = ['-prefs', 'build.extra_flags={build.usb_flags} ' + defines]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return result.returncode, result.stdout, build

    def expected(self, hex_path, board):
        code_size, block_size = BOARDS[board]
        out = subprocess.run([self.expected_flash, hex_path, str(code_size), str(block_size),
                              os.path.join(self.root, 'flash.bin')],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not check(out.returncode == 0, 'the reader refused %s: %s' % (hex_path, out.stderr)):
            return None
        return json.loads(out.stdout)


def built(bench, sketch, board):
    """Compiles and checks what every build must give: a HEX file the reader takes, whose ELF
    file names the board's chip, and one hand-over to the loader naming exactly that build."""
    rc, output, build = bench.compile(sketch, board)
    where = '%s for %s' % (sketch, board)
    if not check(rc == 0, '%s did not build (status %d):\n%s' % (where, rc, output)):
        return None
    check(bench.calls() == ['kolbix_post_compile -file=%s.ino -path=%s -tools=%s' %
                            (sketch, build, bench.tools)],
          '%s: the post-build hook did not hand over this build' % where)
    facts = bench.expected(os.path.join(build, sketch + '.ino.hex'), board)
    if facts:
        check(facts['built_for'] == BOARDS[board][0],
              '%s: the ELF cross-check found code size %d' % (where, facts['built_for']))
    return facts


def case_blink_every_board(bench):
    for board in BOARDS:
        facts = built(bench, 'KolbixBlink', board)
        if facts:
            check(facts['writer_length'] == 0, 'Blink for %s carries EEPROM data' % board)


def case_eeprom_data(bench):
    facts = built(bench, 'KolbixEeprom', 'fjord')
    if facts:
        check(facts['writer_length'] > 0 and facts['writer_blocks'],
              'the EEMEM sketch gave no EEPROM writer image: %s' % facts)


def case_table_fills_the_chip(bench):
    facts = built(bench, 'KolbixTable', 'fjord')
    if facts:
        used = len(facts['blocks']) * BOARDS['fjord'][1]
        check(used >= 0.8 * BOARDS['fjord'][0], 'the table sketch fills only %d bytes' % used)


def sketch_size(output):
    for line in output.splitlines():
        if line.startswith('Sketch uses '):
            return int(line.split()[2])
    return None


def case_too_large_for_the_board(bench):
    # Larger than the code size by half a block, still within the chip's 32768 bytes, so the
    # linker takes it and the IDE's own size check must refuse it. The hook has run by then
    # (it comes before the check): the loader is the one to refuse it when a board appears.
    rc, output, _ = bench.compile('KolbixTable', 'fjord')
    size = sketch_size(output)
    if not check(rc == 0 and size, 'the table sketch gave no size:\n' + output):
        return
    pad = BOARDS['fjord'][0] - size + 64
    rc, output, _ = bench.compile('KolbixTable', 'fjord', '-DKOLBIX_PAD=%d' % pad)
    check(rc != 0 and 'Sketch too big' in output,
          'a sketch larger than the board\'s code size built (status %d):\n%s' % (rc, output))
    bench.calls()


def case_release_named(bench):
    # The IDE lists the platform with this version; from a checkout the script puts it in.
    path = os.path.join(bench.sketchbook, 'hardware', 'kolbix', 'avr', 'platform.txt')
    with open(path) as f:
        versions = [line.strip() for line in f if line.startswith('version=')]
    release = os.environ.get('KOLBIX_VERSION', '(KOLBIX_VERSION is not set)')
    check(versions == ['version=' + release],
          'platform.txt names %s, not the release %s' % (versions, release))


def case_tools_missing(bench):
    missing = os.path.join(bench.root, 'no such folder')
    bench.set_tools_path(missing)
    rc, output, _ = bench.compile('KolbixBlink', 'fjord')
    check(rc != 0 and os.path.join(missing, 'kolbix_post_compile') in output
          and 'platform.local.txt' in output,
          'a build with the tools missing does not name their folder (status %d):\n%s' % (rc, output))
    bench.install()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not shutil.which('arduino-builder'):
        print('arduino-builder is not installed (scripts/install-deps.sh test installs it)')
        return 77
    with tempfile.TemporaryDirectory() as root:
        bench = Bench(root, os.path.abspath(sys.argv[1]))
        for case in (case_blink_every_board, case_eeprom_data, case_table_fills_the_chip,
                     case_too_large_for_the_board, case_release_named, case_tools_missing):
            print('case ' + case.__name__[5:])
            case(bench)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
