"""kolbix_flash inside the test VM, against simulated boards on dummy USB controllers: what
the board holds afterwards, the exit code, and what the command printed. Prints one line per
case and a closing "N passed, M failed".

usage: flash_e2e.py KOLBIX_FLASH E2E_EXPECTED_FLASH [--pending] [CASE...]"""
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vm"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e_loader"))
from caserunner import Cases, check, parse_selection, run  # noqa: E402
from loaderbed import (AVR_MODELS, LOG_PREFIX, MODELS, ExpectedFlash, Firmware,  # noqa: E402
                       Sim, copy_for_results, poll)
from e2e_loader import check_eeprom_pass, check_programmed  # noqa: E402

FLASH = HELPER = None
WORK = "/tmp/flash-e2e"
CASES = Cases()
case = CASES.case
WAITING = "Waiting for a board in its bootloader: press the button on the board"


class FlashLog:
    """The KOLBIX_LOG copy of one run, searched as the loader's harness searches its log."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, errors="replace") as f:
                return [LOG_PREFIX.sub("", line.rstrip("\n")) for line in f]
        except FileNotFoundError:
            return []

    def find(self, wanted, after=0):
        for i, line in enumerate(self.lines()[after:], after):
            if (wanted.search(line) if isinstance(wanted, re.Pattern) else line == wanted):
                return i
        return None


class FlashRun:
    """One kolbix_flash process with its output in files, so a case can act while it runs."""
    count = 0

    def __init__(self, *args, stdin=subprocess.DEVNULL, stderr=None):
        FlashRun.count += 1
        self.name = "run%d" % FlashRun.count
        self.log = FlashLog(os.path.join(WORK, self.name + ".log"))
        self.out_path = os.path.join(WORK, self.name + ".out")
        self.err_path = os.path.join(WORK, self.name + ".err")
        env = dict(os.environ, KOLBIX_LOG=self.log.path)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen([FLASH] + [str(a) for a in args], stdin=stdin,
                                     stdout=open(self.out_path, "w"),
                                     stderr=stderr if stderr is not None else open(self.err_path, "w"),
                                     env=env)

    def wait(self, timeout=180):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        finally:
            copy_for_results(self.log.path, self.name + ".log")
        return self.proc.returncode

    def stdout(self):
        with open(self.out_path) as f:
            return f.read()

    def stderr(self):
        try:
            with open(self.err_path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def said(self):
        return "stdout %r, stderr %r" % (self.stdout()[-400:], self.stderr()[-600:])


def firmware(fixture):
    return Firmware(os.path.join(WORK, "fw")).use_fixture(fixture)


_boards = [0]


def board(model, *args):
    _boards[0] += 1
    return Sim("f%d" % _boards[0], "--model", model, "--program", "none", *args)


def expected(fw, model):
    return ExpectedFlash(HELPER, fw.hex, model, WORK)


def flash_ok(*args, timeout=180):
    r = FlashRun(*args)
    rc = r.wait(timeout)
    check(rc == 0, "exit code %d: %s" % (rc, r.said()))
    return r


# --- every model, programmed and rebooted as automatic mode does ---

def program_model(model):
    fixture = MODELS[model][2]
    fw = firmware(fixture)
    want = expected(fw, model)
    with board(model, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = flash_ok("--timeout", 60, fw.hex)
        check_programmed(sim, want, model, rebooted=True)
        if model in AVR_MODELS:
            check_eeprom_pass(sim, want, model, r.log, 0, True)


for _model in MODELS:
    case(name="model_%d_programmed" % _model)(lambda m=_model: program_model(m))


def main(argv):
    global FLASH, HELPER
    if len(argv) < 3:
        print(__doc__)
        return 2
    FLASH, HELPER = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    os.makedirs(WORK, exist_ok=True)
    return run(CASES.select(*parse_selection(argv[3:])), results="summary.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
