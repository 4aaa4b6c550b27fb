"""kolbix_flash inside the test VM, against simulated boards on dummy USB controllers: what
the board holds afterwards, the exit code, and what the command printed. Prints one line per
case and a closing "N passed, M failed".

usage: flash_e2e.py KOLBIX_FLASH E2E_EXPECTED_FLASH KOLBIX [--pending] [CASE...]

KOLBIX, the window, is started only by the cases that run it beside the command."""
import fcntl
import json
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

from caserunner import Cases, check, parse_selection, run
from e2e_loader import (REBOOT_OK, check_eeprom_pass, check_programmed, flash_pass_reports,
                        wait_result)
from loaderbed import (AVR_MODELS, LOG_PREFIX, MODELS, Display, ExpectedFlash, Firmware,
                       Kolbix, Sim, block_reports, copy_for_results, hex_text, poll)
from testbed import stop

FLASH = HELPER = KOLBIX = None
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

    def __init__(self, *args, stdin=subprocess.DEVNULL, stdout=None, stderr=None,
                 env_changes=None):
        FlashRun.count += 1
        self.name = "run%d" % FlashRun.count
        self.log = FlashLog(os.path.join(WORK, self.name + ".log"))
        self.out_path = os.path.join(WORK, self.name + ".out")
        self.err_path = os.path.join(WORK, self.name + ".err")
        env = dict(os.environ, KOLBIX_LOG=self.log.path)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        for name, value in (env_changes or {}).items():  # None: unset
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.proc = subprocess.Popen([FLASH] + [str(a) for a in args], stdin=stdin,
                                     stdout=stdout if stdout is not None else
                                     open(self.out_path, "w"),
                                     stderr=stderr if stderr is not None else open(self.err_path, "w"),
                                     env=env)

    def wait(self, timeout=180):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            stop(self.proc, ask=self.proc.kill)
            raise
        finally:
            copy_for_results(self.log.path, self.name + ".log")
        return self.proc.returncode

    def stdout(self):
        try:
            with open(self.out_path) as f:
                return f.read()
        except FileNotFoundError:  # it wrote into a pipe
            return ""

    def stderr(self):
        try:  # file names come as the bytes they are
            with open(self.err_path, errors="surrogateescape") as f:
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


def board_port(sim):
    """The board's USB port as sysfs names it ("3-1")."""
    usb = poll(sim.usb_device, 10)
    check(usb, "board %s not on USB" % sim.name)
    return os.path.basename(usb)


def in_bootloader(sim):
    return "attached=1 mode=bootloader" in sim.ctl("status")


def reboots(sim):
    return [e for e in sim.events("report") if e["kind"] == "reboot"]


@case
def no_reboot_leaves_the_board_in_its_bootloader():
    fw = firmware(MODELS[26][2])
    want = expected(fw, 26)
    with board(26, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = flash_ok("--no-reboot", "-v", "--timeout", 60, fw.hex)
        check_programmed(sim, want, 26, rebooted=False)
        # -v: the log lines on stderr, as KOLBIX_LOG has them
        check("\nDevice came online, code_size = 64512\n" in r.stderr(), r.said())
        check(r.log.find("Device came online, code_size = 64512") is not None, "log copy")
        check_eeprom_pass(sim, want, 26, r.log, 0, False)
        check(in_bootloader(sim), "the board left its bootloader")


def bootloader_update(model):
    fw = firmware(MODELS[model][2])
    want = expected(fw, model)
    with board(model, "--version", 101) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = flash_ok("--timeout", 60, fw.hex)
        check(sim.events("updater"), "the updater never ran")
        check(r.log.find("Bootloader upgrade: 1.01 -> 1.02") is not None, "no upgrade line")
        check(re.search(r": update \d+%", r.stderr()), "no update progress: %s" % r.said())
        check(sim.wait_event("updater", 1, version_after=102), "the updater did not run")
        # The updater's blocks stay where the file has no data; the file's blocks are written.
        reports = flash_pass_reports(sim, model)
        check([e["address"] for e in reports] == want.addresses(),
              "flash pass after the update wrote %s" % [e["address"] for e in reports])
        flash, block_size = sim.memory("flash"), MODELS[model][1]
        for k in want.blocks:
            a = k * block_size
            check(flash[a:a + block_size] == want.flash[a:a + block_size],
                  "block %d differs after the update" % k)
        check(reboots(sim), "not rebooted after the update")


for _model in (29, 32):
    case(name="bootloader_update_model_%d" % _model)(lambda m=_model: bootloader_update(m))


# --- the ways a run fails, each with its exit code and what it says ---

FAILURES = [
    # name, model, simulator faults, exit code, text of the result, board left in its bootloader
    ("stalled_report", 27, ["stall 3"], 4, "the board did not take a block", True),
    ("board_vanishing_mid_pass", 30, ["vanish 3"], 4,
     "the board was lost in the middle of the pass", False),
    ("avr_board_vanishing_mid_pass", 27, ["vanish 3"], 4,
     "the board was lost in the middle of the pass", False),
    ("reboot_ignored", 31, ["ignore-reboot on"], 5,
     "the board did not leave its bootloader after the reboot command", True),
    ("reboot_into_the_eeprom_writer_ignored", 25, ["ignore-reboot on"], 5,
     "the board did not reboot into its EEPROM writer", True),
    ("back_too_soon", 29, ["back-to-bootloader 300"], 5,
     "the board came back to its bootloader within a second of its reboot: the new program "
     "may not start (or the button is held)", True),
]


def failure_row(model, faults, code, text, left_in_bootloader):
    fw = firmware(MODELS[model][2])
    args = ["--version", 102]
    for fault in faults:
        args += ["--fault", fault]
    with board(model, *args) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = FlashRun("--timeout", 60, fw.hex)
        rc = r.wait()
        check(rc == code, "exit code %d, wanted %d: %s" % (rc, code, r.said()))
        check(r.stderr().rstrip("\n").endswith("failed (exit code %d): %s" % (code, text)),
              "result: %s" % r.said())
        if left_in_bootloader:
            check(poll(lambda: in_bootloader(sim), 5), "board not in its bootloader: %s" %
                  sim.ctl("status"))
        if "back-to-bootloader" in faults[0]:
            check(len(reboots(sim)) == 1, "programmed again: %d reboots" % len(reboots(sim)))


for _row in FAILURES:
    case(name="fails_%s" % _row[0])(lambda r=_row: failure_row(*r[1:]))


def file_failure(fixture, model, code, text):
    fw = firmware(fixture)
    with board(model, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = FlashRun("--timeout", 60, fw.hex)
        rc = r.wait()
        check(rc == code, "exit code %d, wanted %d: %s" % (rc, code, r.said()))
        check(text in r.stderr(), "no %r: %s" % (text, r.said()))
        check(not sim.events("report"), "%d reports written" % len(sim.events("report")))


@case
def fails_file_built_for_another_board():
    file_failure(MODELS[27][2], 25, 2, 'Error: "firmware.hex" is not compiled for this board.')


@case
def fails_file_too_large_for_the_board():
    fw = Firmware(os.path.join(WORK, "fw")).use_hex(
        ":020000040001F9\n:0400000001020304F2\n:00000001FF\n")  # a byte at 0x10000
    with board(25, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = FlashRun("--timeout", 60, fw.hex)
        check(r.wait() == 2, "exit code %d: %s" % (r.proc.returncode, r.said()))
        check("beyond the maximum usable address" in r.stderr(), r.said())
        check(not sim.events("report"), "reports written")


@case
def fails_unreadable_file_and_no_board():
    r = FlashRun("--timeout", 0.5, os.path.join(WORK, "missing.hex"))
    check(r.wait() == 2, "missing file: exit code %d: %s" % (r.proc.returncode, r.said()))
    check("cannot read the firmware file %s (No such file or directory)" % os.path.join(
        WORK, "missing.hex") in r.stderr(), r.said())
    fw = firmware(MODELS[25][2])
    r = FlashRun("--timeout", 0.5, fw.hex)
    check(r.wait() == 3, "no board: exit code %d: %s" % (r.proc.returncode, r.said()))
    check(r.stderr() == WAITING + "\n-: failed (exit code 3): no board came within the timeout\n",
          r.said())


# --- choosing the board ---

@case
def port_picks_one_of_two_boards():
    fw = firmware(MODELS[30][2])
    want = expected(fw, 30)
    with board(27, "--version", 102) as other, board(30, "--version", 102) as sim:
        check(other.hidraw() and sim.hidraw(), "no hidraw nodes")
        port = board_port(sim)
        r = flash_ok("--port", port, "--timeout", 60, fw.hex)
        check_programmed(sim, want, 30, rebooted=True)
        check(not other.events("report"), "the other board got %d reports" %
              len(other.events("report")))
        check(r.stderr().startswith("%s: board Kolbix" % port), r.said())
        # Nothing on a port without a bootloader: the run waits and times out.
        empty_port = board_port(other) + ".9"
        r = FlashRun("--port", empty_port, "--timeout", 0.5, fw.hex)
        check(r.wait() == 3, "exit code %d: %s" % (r.proc.returncode, r.said()))
        check(r.stderr().endswith("\n%s: failed (exit code 3): no board came within the timeout\n"
                                  % empty_port), "result line: %s" % r.said())
        r = FlashRun("--port", empty_port, "--timeout", 0.5, "--json", fw.hex)
        check(r.wait() == 3, "exit code %d: %s" % (r.proc.returncode, r.said()))
        result = json.loads(r.stdout().splitlines()[-1])
        check(result["event"] == "result" and result["port"] == empty_port, r.said())
        check(r.stderr().endswith("\nkolbix_flash: %s: no board came within the timeout\n"
                                  % empty_port), "stderr: %s" % r.said())
        check(not other.events("report"), "the other board was written")


# --- the boards present, without a display ---

@case
def list_without_a_display():
    with board(27, "--version", 102) as fjord, board(30, "--version", 101) as summit, \
            Sim("lser", "--model", 27, "--start", "program", "--program", "0x0483") as serial, \
            Sim("ldisk", "--model", 27, "--start", "program", "--program", "0x0484") as disk:
        nodes = {"fjord": fjord.hidraw(), "summit": summit.hidraw(), "tty": serial.tty(),
                 "hid": disk.hidraw(), "disk": poll(disk.find_disk, 15)}
        check(all(nodes.values()), "nodes missing: %s" % nodes)
        ports = {name: board_port(sim) for name, sim in
                 (("fjord", fjord), ("summit", summit), ("serial", serial), ("disk", disk))}
        r = FlashRun("--list")
        check(r.wait() == 0, "exit code %d: %s" % (r.proc.returncode, r.said()))
        wanted = {
            "%s\tbootloader\tKolbix Fjord (ATMEGA32U4)\t32256\t1.02\t-\t%s" % (
                ports["fjord"], nodes["fjord"]),
            "%s\tbootloader\tKolbix Summit (MK20DX256)\t262144\t1.01\t-\t%s" % (
                ports["summit"], nodes["summit"]),
            "%s\trunning\t-\t-\t-\tserial\t%s" % (ports["serial"], nodes["tty"]),
            "%s\trunning\t-\t-\t-\thid,disk\t%s,%s" % (ports["disk"], nodes["hid"], nodes["disk"]),
        }
        lines = r.stdout().splitlines()
        check(set(lines) == wanted and len(lines) == 4, "listed\n%s\nwanted\n%s" % (
            "\n".join(lines), "\n".join(sorted(wanted))))
        check(lines[0].split("\t")[1] == "bootloader" and lines[1].split("\t")[1] == "bootloader",
              "bootloaders not first: %s" % lines)
        r = FlashRun("--list", "--json")
        check(r.wait() == 0, "exit code %d: %s" % (r.proc.returncode, r.said()))
        listed = {e["port"]: e for e in map(json.loads, r.stdout().splitlines())}
        check(listed.get(ports["summit"]) == {
            "port": ports["summit"], "state": "bootloader", "model": "Kolbix Summit (MK20DX256)",
            "code_size": 262144, "bootloader": "1.01", "reboot": [], "nodes": [nodes["summit"]]},
            "summit: %s" % listed.get(ports["summit"]))
        check(listed.get(ports["disk"]) == {
            "port": ports["disk"], "state": "running", "product": "0484",
            "reboot": ["hid", "disk"], "nodes": [nodes["hid"], nodes["disk"]]},
            "disk board: %s" % listed.get(ports["disk"]))
        check(len(listed) == 4, "listed %s" % sorted(listed))
        r = FlashRun("--list", "--port", ports["serial"])
        check(r.wait() == 0 and r.stdout().splitlines() == [
            "%s\trunning\t-\t-\t-\tserial\t%s" % (ports["serial"], nodes["tty"])], r.said())
        # A listing nobody reads is no success either.
        read, write = os.pipe()
        os.close(read)
        r = FlashRun("--list", stdout=write)
        os.close(write)
        check(r.wait() == 7, "closed stdout: exit code %d: %s" % (r.proc.returncode, r.said()))


# --- asking a running board into its bootloader first ---

def reboot_first(program, node_of):
    fw = firmware(MODELS[30][2])
    want = expected(fw, 30)
    with Sim("rf%s" % program, "--model", 30, "--version", 102, "--start", "program",
             "--program", program) as sim:
        check(poll(lambda: node_of(sim), 15), "the running board's interface is missing")
        port = board_port(sim)
        r = flash_ok("--reboot-first", "--timeout", 60, fw.hex)
        check(sim.wait_event("reboot_request"), "no reboot request taken")
        check_programmed(sim, want, 30, rebooted=True)
        check(r.stderr().startswith("kolbix_flash: asking the board on port %s to enter its "
                                    "bootloader\n" % port), r.said())
        return sim, r


@case
def reboot_first_through_the_serial_port():
    sim, _ = reboot_first("0x0483", lambda s: s.find_tty())
    check(sim.wait_event("line_coding", 1, baud=134), "no 134 baud line coding")


@case
def reboot_first_through_the_hid_feature_report():
    sim, _ = reboot_first("0x0482", lambda s: s.find_hidraw())
    check(sim.wait_event("feature", 1, data="a945c26b"), "no feature report")


@case
def reboot_first_ejects_the_usb_disk():
    """The board ignores the request here, so that it stays long enough for its simulator to
    notice the ejection; its button then takes it into the bootloader the command waits for."""
    fw = firmware(MODELS[30][2])
    want = expected(fw, 30)
    with Sim("rfdisk", "--model", 30, "--version", 102, "--start", "program", "--program",
             "0x0484", "--fault", "ignore-request on") as sim:
        check(poll(lambda: sim.find_disk() and sim.find_hidraw(), 15), "no disk or HID interface")
        r = FlashRun("--reboot-first", "--timeout", 60, fw.hex)
        check(sim.wait_event("disk_ejected", 15), "medium not ejected: %s" % r.said())
        check(sim.wait_event("feature", 5, data="a945c26b"), "no reboot request after it")
        check("Attemping to safely remove USB Disk...\n" in r.stderr(), r.said())
        sim.ctl("button")
        check(r.wait() == 0, "exit code %d: %s" % (r.proc.returncode, r.said()))
        check_programmed(sim, want, 30, rebooted=True)


# --- beside the window: one board, one programmer ---

BUSY_LOG = "HID/linux: bootloader %s is in use by another program, left alone"
# 64 blocks of 1024 bytes, and no ELF file: a pass long enough to be held by its board.
LONG_PASS = {0: bytes(range(256)) * 256}
# Each report held this long while the other program looks: well within the kernel's wait for
# a report, and over the whole pass far longer than the other program needs.
HOLD = "delay 2000"


class Window:
    """The real loader on a private X server, in automatic mode, pointed at `fw`."""

    def __init__(self, fw):
        self.display = Display()
        try:
            self.loader = Kolbix(KOLBIX, self.display, firmware=fw)
            check(self.loader.wait_line("initialized, showing main window", 0, 60) is not None,
                  "the window did not start")
            mark = self.loader.mark()
            self.loader.click("auto")
            check(self.loader.wait_line("Auto mode: enabled", mark, 20) is not None,
                  "automatic mode not switched on")
        except BaseException:
            self.close()
            raise

    def close(self):
        loader = getattr(self, "loader", None)
        if loader:
            loader.stop()
            copy_for_results(loader.log_path, "kolbix-beside-%d.log" % id(self))
        self.display.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@case
def window_holds_the_board_so_the_command_waits_and_ends_busy():
    fw = Firmware(os.path.join(WORK, "fw")).use_hex(hex_text(LONG_PASS))
    want = expected(fw, 29)
    with Window(fw) as window, board(29, "--version", 102, "--fault", HOLD) as sim:
        loader = window.loader
        check(loader.wait_line("Device came online, code_size = 131072", 0, 30) is not None,
              "the window did not take the board")
        check(sim.wait_taken(1, 30), "the window's pass did not start")
        node, port = sim.hidraw(), board_port(sim)
        r = FlashRun("--timeout", 1, fw.hex)
        rc = r.wait(120)
        taken_by_then = len(block_reports(sim.events()))
        sim.ctl("fault", "delay", "0")
        check(rc == 6, "exit code %d: %s" % (rc, r.said()))
        check(r.stderr() == "%s\nthe board on %s is in use by another program (pid %d, kolbix): "
              "waiting\n%s: failed (exit code 6): the board is busy in another program\n" % (
                  WAITING, port, loader.proc.pid, port), r.said())
        check(r.log.lines().count(BUSY_LOG % node) == 1, "busy lines: %s" % r.log.lines())
        check(taken_by_then < len(want.blocks), "the window's pass ended while the command ran")
        kind, ms, _ = wait_result(loader, 0, 300)
        check((kind, ms) == (REBOOT_OK, 1200), "the window ended with picture %d" % kind)
        # Exactly the window's one pass: a block from the command would show twice or out of order.
        check_programmed(sim, want, 29, rebooted=True)


@case
def command_holds_the_board_so_the_window_leaves_it_alone():
    fw = Firmware(os.path.join(WORK, "fw")).use_hex(hex_text(LONG_PASS))
    want = expected(fw, 29)
    with board(29, "--version", 102, "--fault", HOLD) as sim:
        node = sim.hidraw()
        check(node, "no hidraw node")
        r = FlashRun("--timeout", 60, fw.hex)
        check(sim.wait_taken(2, 60), "the command's pass did not start: %s" % r.said())
        with Window(fw) as window:
            loader = window.loader
            busy = BUSY_LOG % node
            check(loader.wait_line(busy, 0, 30) is not None,
                  "no busy line: %s" % loader.lines()[-6:])
            # Two reports later the window has polled again in automatic mode. (Its polls are
            # slow here: the kernel holds every open of a hidraw node while a write() waits
            # on the board.)
            seen = len(sim.events("report"))
            check(poll(lambda: len(sim.events("report")) >= seen + 2, 30), "the pass stopped")
            check(loader.lines().count(busy) == 1, "busy line %d times" %
                  loader.lines().count(busy))
            check(loader.find(re.compile("^Device came online")) is None, "the window took it")
            sim.ctl("fault", "delay", "0")
            rc = r.wait(300)
            check(rc == 0, "exit code %d: %s" % (rc, r.said()))
            status = loader.status()
            check(status is not None and (status["online"], status["online_count"]) ==
                  ("0", "0"), "the window's status: %s" % status)
            check(loader.find(re.compile("^Device came online")) is None, "the window took it")
        check_programmed(sim, want, 29, rebooted=True)


# A program that opens a board's node for reading only and takes its flock, then holds it
# until its stdin closes: all another local user needs who may open the node.
HOLDER = """
import fcntl, os, sys
node = os.open(sys.argv[1], os.O_RDONLY)
fcntl.flock(node, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


class NodeHolder:
    def __init__(self, node, uid):
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", HOLDER, node], user=uid, group=uid,
                                     extra_groups=[], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        check(self.proc.stdout.readline() == b"held\n", "the holder did not take the lock")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@case
def another_user_holding_the_node_is_named_and_the_board_stays_programmable():
    """Another user who may read the node keeps the board until the timeout: the command names
    the holder in its line and busy event, and its result carries the board's port."""
    fw = firmware(MODELS[27][2])
    want = expected(fw, 27)
    nobody = 65534
    with board(27, "--version", 102) as sim:
        node, port = sim.hidraw(), board_port(sim)
        check(node, "no hidraw node")
        os.chmod(node, 0o604)
        with NodeHolder(node, nobody) as holder:
            r = FlashRun("--json", "--timeout", 1, fw.hex)
            check(r.wait() == 6, "exit code %d: %s" % (r.proc.returncode, r.said()))
            check(r.stderr() == "%s\nthe board on %s is in use by another program (pid %d, python3):"
                  " waiting\nkolbix_flash: %s: the board is busy in another program\n" % (
                      WAITING, port, holder.proc.pid, port), r.said())
            events = [json.loads(line) for line in r.stdout().splitlines()]
            check(events[:2] == [{"event": "waiting"}, {"event": "busy", "port": port,
                                                        "pid": holder.proc.pid,
                                                        "program": "python3"}],
                  "events %s" % events)
            check(events[-1]["event"] == "result" and events[-1]["port"] == port and
                  events[-1]["exit_code"] == 6, "result %s" % events[-1])
            check(not sim.events("report"), "the command wrote to a board held elsewhere")
        r = flash_ok("--timeout", 60, fw.hex)
        check_programmed(sim, want, 27, rebooted=True)


# --- a reader of stdout that goes away ---

BROKEN_PIPE = ("kolbix_flash: cannot write to standard output (Broken pipe): ending once no "
               "board is being written\n")


@case
def closed_stdout_ends_a_wait_at_once():
    """Its reader gone before the first event: the wait ends there, not at the timeout, and
    not by SIGPIPE."""
    fw = firmware(MODELS[25][2])
    read, write = os.pipe()
    os.close(read)
    r = FlashRun("--json", "--timeout", 30, fw.hex, stdout=write)
    os.close(write)
    rc = r.wait()
    check(rc == 7, "exit code %d: %s" % (rc, r.said()))
    check(r.stderr() == WAITING + "\n" + BROKEN_PIPE + "kolbix_flash: standard output could not "
          "be written: stopped before a board was written\n", r.said())


@case
def closed_stdout_lets_the_pass_run_out():
    """`| head -1`: the reader takes the waiting line and goes; the board that comes next is
    programmed whole, and the run then ends with 7."""
    fw = firmware(MODELS[27][2])
    want = expected(fw, 27)
    read, write = os.pipe()
    r = FlashRun("--json", "--timeout", 60, fw.hex, stdout=write)
    os.close(write)
    with os.fdopen(read, "rb") as reader:
        first = reader.readline()
    check(first == b'{"event":"waiting"}\n', "first line %r: %s" % (first, r.said()))
    with board(27, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        rc = r.wait()
        check(rc == 7, "exit code %d: %s" % (rc, r.said()))
        check_programmed(sim, want, 27, rebooted=True)
        check(r.stderr().startswith(WAITING + "\n" + BROKEN_PIPE), r.said())


@case
def json_stays_valid_for_a_file_name_that_is_not_utf8():
    missing = os.path.join(WORK, os.fsdecode(b"caf\xe9.hex"))
    r = FlashRun("--json", "--timeout", 0.5, missing)
    check(r.wait() == 2, "exit code %d: %s" % (r.proc.returncode, r.stderr()))
    with open(r.out_path, "rb") as f:
        lines = f.read().splitlines()
    try:
        events = [json.loads(line) for line in lines]
    except ValueError as e:
        raise AssertionError("not JSON: %s: %r" % (e, lines)) from e
    check(events and events[-1]["event"] == "result" and
          "caf\ufffd.hex" in events[-1]["error"], "events %s" % events)


@case
def reboot_first_tells_an_ignored_request_from_no_board():
    fw = firmware(MODELS[30][2])
    with Sim("rfign", "--model", 30, "--version", 102, "--start", "program", "--program",
             "0x0483", "--fault", "ignore-request on") as sim:
        check(poll(sim.find_tty, 15), "no serial port")
        port = board_port(sim)
        r = FlashRun("--reboot-first", "--timeout", 2, fw.hex)
        check(r.wait() == 5, "ignored: exit code %d: %s" % (r.proc.returncode, r.said()))
        check(sim.wait_event("fault", 5, fault="ignore-request"), "no request reached the board")
        check(r.stderr().endswith("\n%s: failed (exit code 5): the running board did not enter its "
                                  "bootloader when asked\n" % port), r.said())
    r = FlashRun("--reboot-first", "--timeout", 0.5, fw.hex)
    check(r.wait() == 3, "no board: exit code %d: %s" % (r.proc.returncode, r.said()))
    check(r.stderr() == "kolbix_flash: no running board to ask into its bootloader\n" + WAITING +
          "\n-: failed (exit code 3): no board came within the timeout\n", r.said())


@case
def reboot_first_reads_the_file_before_asking():
    """A broken file leaves the board running: the good file's run after it still finds it
    running and asks it, and that is the one request the board ever gets."""
    fw = firmware(MODELS[30][2])
    want = expected(fw, 30)
    broken = Firmware(os.path.join(WORK, "broken")).use_hex(":0400000001020304F0\n:00000001FF\n")
    with Sim("rfbad", "--model", 30, "--version", 102, "--start", "program", "--program",
             "0x0483") as sim:
        check(poll(sim.find_tty, 15), "no serial port")
        port = board_port(sim)
        r = FlashRun("--reboot-first", "--port", port, "--timeout", 30, broken.hex)
        check(r.wait() == 2, "broken file: exit code %d: %s" % (r.proc.returncode, r.said()))
        check(r.stderr().startswith("%s: failed (exit code 2): cannot read the firmware file "
                                    % port) and "asking" not in r.stderr(), r.said())
        r = flash_ok("--reboot-first", "--port", port, "--timeout", 60, fw.hex)
        check(r.stderr().startswith("kolbix_flash: asking the board on port %s" % port), r.said())
        check_programmed(sim, want, 30, rebooted=True)
        check(len(sim.events("reboot_request")) == 1, "requests: %s" %
              sim.events("reboot_request"))


# --- a job that keeps its ELF file apart ---

@case
def elf_named_apart_from_the_hex_file():
    fw = firmware(MODELS[25][2])
    want = expected(fw, 25)  # with the fixture's EEPROM data, from the ELF file beside it
    elf = os.path.join(WORK, "elf", "build.elf")
    os.makedirs(os.path.dirname(elf), exist_ok=True)
    os.replace(fw.elf, elf)
    with board(25, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        # A name that is not there would leave the check and the EEPROM data out unsaid.
        r = FlashRun("--elf", elf + ".missing", "--timeout", 60, fw.hex)
        check(r.wait() == 2, "exit code %d: %s" % (r.proc.returncode, r.said()))
        check(r.stderr().endswith("failed (exit code 2): cannot read the ELF file %s.missing (No "
                                  "such file or directory)\n" % elf), r.said())
        check(not sim.events("report"), "reports written")
        r = flash_ok("--elf", elf, "--timeout", 60, fw.hex)
        check_programmed(sim, want, 25, rebooted=True)
        check_eeprom_pass(sim, want, 25, r.log, 0, True)


# --- files that must not reach a board ---

EMPTY_FILES = [("zero_bytes", ""), ("only_an_end_record", ":00000001FF\n")]


@case
def empty_file_is_a_file_error_and_the_board_is_untouched():
    with board(27, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        for name, text in EMPTY_FILES:
            fw = Firmware(os.path.join(WORK, "empty-" + name)).use_hex(text)
            for mode in ([], ["--all", "--count", "1"]):
                r = FlashRun("--timeout", 60, *mode, fw.hex)
                rc = r.wait()
                check(rc == 2, "%s %s: exit code %d: %s" % (name, mode, rc, r.said()))
                check("the file holds no data: nothing was written" in r.stderr(), r.said())
        check(not sim.events("report"), "%d reports written" % len(sim.events("report")))


@case
def elf_file_named_that_cannot_be_used_is_a_file_error():
    fw = firmware(MODELS[27][2])
    other = firmware_apart(MODELS[25][2], "other")
    rows = [(fw.hex, "not an ELF file"), (other.elf, "its program differs from the HEX file's")]
    with board(27, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        for elf, reason in rows:
            r = FlashRun("--elf", elf, "--timeout", 60, fw.hex)
            check(r.wait() == 2, "%s: exit code %d: %s" % (elf, r.proc.returncode, r.said()))
            check(r.stderr().endswith("failed (exit code 2): cannot use the ELF file %s (%s)\n"
                                      % (elf, reason)), r.said())
        check(not sim.events("report"), "%d reports written" % len(sim.events("report")))


def firmware_apart(fixture, name):
    return Firmware(os.path.join(WORK, name)).use_fixture(fixture)


@case
def byte_count_is_the_pass_s_though_the_file_changes_during_it():
    fw = Firmware(os.path.join(WORK, "fw")).use_hex(hex_text(LONG_PASS))
    want = expected(fw, 31)
    data = fw.data_bytes()
    with board(31, "--version", 102, "--fault", "delay 40") as sim:
        check(sim.hidraw(), "no hidraw node")
        r = FlashRun("--timeout", 60, fw.hex)
        check(sim.wait_taken(3, 30), "the pass did not start: %s" % r.said())
        fw.use_hex(hex_text({0: b"\x01\x02"}))
        sim.ctl("fault", "delay", "0")
        check(r.wait() == 0, "exit code %d: %s" % (r.proc.returncode, r.said()))
        check(r.stderr().endswith("programmed, %d bytes\n" % data), r.said())
        check_programmed(sim, want, 31, rebooted=True)


# --- interrupting a pass ---

def interrupted_after_the_last_block(*mode):
    """The reboot command held 3 s by the board: SIGINT once the last block is taken comes while
    the reboot is under way, whichever step the command is in by then."""
    fw = firmware(MODELS[31][2])
    want = expected(fw, 31)
    reboot_report = len(want.blocks) + 1
    with board(31, "--version", 102, "--fault", "at %d delay 3000" % reboot_report) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = FlashRun("--timeout", 60, *mode, fw.hex)
        check(sim.wait_taken(len(want.blocks), 60), "the pass did not end: %s" % r.said())
        r.proc.send_signal(signal.SIGINT)
        rc = r.wait(60)
        check_programmed(sim, want, 31, rebooted=True)
        check("interrupted before the start of the new program was seen" in r.stderr(),
              r.said())
        return r, rc


@case
def sigint_after_the_last_block_is_a_programmed_board():
    r, rc = interrupted_after_the_last_block()
    check(rc == 0, "exit code %d: %s" % (rc, r.said()))
    check(r.stderr().endswith(": programmed, %d bytes\n" % firmware(MODELS[31][2]).data_bytes()),
          r.said())
    # With --all the run itself was interrupted; its board's row says what the board holds.
    r, rc = interrupted_after_the_last_block("--all", "--count", "1")
    check(rc == 130, "--all: exit code %d: %s" % (rc, r.said()))
    check("  programmed\n1 board: 1 programmed, 0 failed\n" in r.stdout(), r.said())


SIGINT_WHILE_AWAY = [
    # model, version, fault (the simulator logs its name once the board is away), the text
    (25, 102, "writer-hang",
     "interrupted while the board runs its EEPROM writer: it comes back to its bootloader with "
     "its EEPROM written and no program"),
    (29, 101, "updater-hang",
     "interrupted while the board updates its bootloader: it comes back to its bootloader with "
     "no program"),
]


@case
def sigint_while_the_board_runs_its_eeprom_writer_or_updater():
    for model, version, fault, text in SIGINT_WHILE_AWAY:
        fw = firmware(MODELS[model][2])
        with board(model, "--version", version, "--fault", fault + " on") as sim:
            check(sim.hidraw(), "no hidraw node")
            r = FlashRun("--timeout", 60, fw.hex)
            check(sim.wait_event("fault", 60, fault=fault), "model %d never left: %s" %
                  (model, r.said()))
            check(poll(lambda: not sim.find_hidraw(), 20), "model %d still on USB" % model)
            r.proc.send_signal(signal.SIGINT)
            rc = r.wait(60)
            check(rc == 130, "model %d: exit code %d: %s" % (model, rc, r.said()))
            check(r.stderr().endswith("failed (exit code 130): %s\n" % text), r.said())


@case
def sigint_mid_pass_leaves_the_board_in_its_bootloader():
    """64 blocks, each held 40 ms by the board: SIGINT once the third has been taken."""
    fw = Firmware(os.path.join(WORK, "fw")).use_hex(hex_text({0: bytes(range(256)) * 256}))
    with board(31, "--version", 102, "--fault", "delay 40") as sim:
        check(sim.hidraw(), "no hidraw node")
        r = FlashRun("--timeout", 60, fw.hex)
        check(sim.wait_taken(3, 30), "the pass did not start: %s" % r.said())
        r.proc.send_signal(signal.SIGINT)
        rc = r.wait(60)
        check(rc == 130, "exit code %d: %s" % (rc, r.said()))
        check(r.stderr().endswith("failed (exit code 130): interrupted: the board is left in "
                                  "its bootloader\n"), r.said())
        written = len(block_reports(sim.events()))
        check(3 <= written < 64, "%d blocks written" % written)
        check(not sim.events("bad_report"), "a report was cut: %s" % sim.events("bad_report"))
        check(not reboots(sim), "the board was rebooted")
        check(in_bootloader(sim), "the board left its bootloader")


@case
def sigterm_while_waiting():
    fw = firmware(MODELS[25][2])
    r = FlashRun(fw.hex)  # no timeout: only the signal ends it
    check(poll(lambda: WAITING in r.stderr(), 10), "no waiting line: %s" % r.said())
    r.proc.send_signal(signal.SIGTERM)
    check(r.wait(20) == 130, "exit code %d: %s" % (r.proc.returncode, r.said()))
    check(r.stderr() == WAITING + "\n-: failed (exit code 130): interrupted\n", r.said())


# --- files that are no regular files, and a file system with coarse times ---

def fifo(name):
    """A FIFO in the work folder, with no writer and no reader."""
    path = os.path.join(WORK, name)
    if not os.path.exists(path):
        os.mkfifo(path)
    return path


@case
def fails_firmware_file_that_is_a_fifo_or_a_device():
    """Neither holds the run: a FIFO's open would wait for a writer, /dev/zero never ends."""
    for path in (fifo("fifo.hex"), "/dev/zero"):
        r = FlashRun("--timeout", 0.5, path)
        check(r.wait(30) == 2, "%s: exit code %d: %s" % (path, r.proc.returncode, r.said()))
        check("cannot read the firmware file %s (not a regular file)" % path in r.stderr(),
              r.said())
        check(WAITING not in r.stderr(), "waited for a board: %s" % r.said())


@case
def log_to_a_fifo_is_refused_and_sigterm_ends_the_wait():
    log = fifo("log.fifo")
    fw = firmware(MODELS[25][2])
    r = FlashRun(fw.hex, env_changes={"KOLBIX_LOG": log})  # no timeout: only the signal ends it
    check(poll(lambda: WAITING in r.stderr(), 10), "no waiting line: %s" % r.said())
    check(r.stderr().startswith("kolbix_flash: cannot open KOLBIX_LOG file %s: not a regular "
                                "file\n" % log), r.said())
    r.proc.send_signal(signal.SIGTERM)
    check(r.wait(20) == 130, "exit code %d: %s" % (r.proc.returncode, r.said()))


def held_in_write(pid, fd):
    """Whether the process's main thread waits in write() on descriptor `fd` (x86-64: call 1)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == "1" and int(fields[1], 16) == fd


@case
def sigterm_ends_a_run_held_by_a_full_stdout():
    """Nobody reads stdout and its pipe is full: the JSON waiting event holds the run in its
    write, single and --all. SIGTERM must end that write, and the run with it."""
    fw = firmware(MODELS[25][2])
    for mode in ([], ["--all"]):
        read, write = os.pipe()
        os.set_blocking(write, False)
        try:
            while True:
                os.write(write, bytes(4096))
        except BlockingIOError:
            pass
        os.set_blocking(write, True)
        r = FlashRun("--json", *mode, fw.hex, stdout=write)  # only the signal ends it
        os.close(write)
        try:
            check(poll(lambda: held_in_write(r.proc.pid, 1), 10), "%s: not held in its write: %s"
                  % (mode, r.said()))
            r.proc.send_signal(signal.SIGTERM)
            rc = r.wait(20)
        finally:
            os.close(read)
        check(rc == 130, "%s: exit code %d: %s" % (mode, rc, r.said()))


class Vfat:
    """A vfat file system on a loop device under WORK: file times in steps of 2 s, and the change
    time is the modification time, so setting that back sets the whole stamp back."""

    def __init__(self, name):
        self.image = os.path.join(WORK, name + ".img")
        self.dir = os.path.join(WORK, name)
        for module in ("loop", "vfat"):
            check(modprobe(module), "cannot load %s" % module)
        mkfs = shutil.which("mkfs.vfat", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        check(mkfs, "no mkfs.vfat (dosfstools)")
        if os.path.exists(self.image):
            os.unlink(self.image)
        subprocess.run([mkfs, "-C", self.image, "4096"], check=True, capture_output=True)
        os.makedirs(self.dir, exist_ok=True)
        subprocess.run(["mount", "-t", "vfat", "-o", "loop", self.image, self.dir], check=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", self.dir])


def modprobe(module):
    for command in (["modprobe", module], ["busybox", "modprobe", module]):
        try:
            if subprocess.run(command, capture_output=True).returncode == 0:
                return True
        except FileNotFoundError:
            pass
    return False


def stamp(path):
    s = os.stat(path)
    return (s.st_dev, s.st_ino, s.st_size, s.st_mtime_ns, s.st_ctime_ns)


def write_in_place(path, text, times_ns):
    with open(path, "r+" if os.path.exists(path) else "w") as f:
        f.write(text)
        f.truncate()
    os.utime(path, ns=times_ns)


@case
def file_rewritten_on_vfat_with_its_stamp_kept_is_read_again():
    """On vfat a file rewritten in place with the same size within the 2 s of its last read
    keeps device, inode, size and both times; here the times are set back to make that sure.
    The board must get the file as it is when the pass begins."""
    data = bytearray(bytes(range(256)) * 4)
    old = hex_text({0: bytes(data)})
    data[300] ^= 0xFF  # one byte in the third block
    new = hex_text({0: bytes(data)})
    check(len(old) == len(new), "the two files differ in size")
    with Vfat("vfat") as fs:
        path = os.path.join(fs.dir, "fw.hex")
        past = (int(time.time()) // 2 * 2 - 60) * 10**9  # settled long before the read
        write_in_place(path, old, (past, past))
        before = stamp(path)
        r = FlashRun("--no-reboot", "--timeout", 60, path)
        check(poll(lambda: WAITING in r.stderr(), 20), "no waiting line: %s" % r.said())
        write_in_place(path, new, (past, past))
        check(stamp(path) == before, "vfat did not keep the stamp: %s, then %s" % (
            before, stamp(path)))
        want = ExpectedFlash(HELPER, path, 27, WORK)
        with board(27, "--version", 102) as sim:
            rc = r.wait()
            check(rc == 0, "exit code %d: %s" % (rc, r.said()))
            check_programmed(sim, want, 27, rebooted=False)


# --- what the command prints ---

def percents(count):
    """The flash pass's percentages as the gauge passes them, block by block."""
    seen = []
    for k in range(1, count + 1):
        p = k * 100 // count
        if not seen or seen[-1] != p:
            seen.append(p)
    return seen


def golden_run(*args):
    """Model 25 with the fixture's EEPROM data; the command starts first and waits."""
    fw = firmware(MODELS[25][2])
    want = expected(fw, 25)
    r = FlashRun("--timeout", 60, *args, fw.hex)
    check(poll(lambda: WAITING in r.stderr(), 10), "no waiting line: %s" % r.said())
    with board(25, "--version", 102) as sim:
        port = board_port(sim)
        rc = r.wait()
        check(rc == 0, "exit code %d: %s" % (rc, r.said()))
        check_programmed(sim, want, 25, rebooted=True)
    return r, port, len(want.blocks), fw.data_bytes()


@case
def golden_plain_lines():
    r, port, blocks, data = golden_run()
    tenths = []
    for p in percents(blocks):
        if not tenths or tenths[-1] != p // 10 * 10:
            tenths.append(p // 10 * 10)
    wanted = [WAITING, "%s: board Kolbix Wisp (AT90USB162), code size 15872, bootloader 1.02" % port,
              "%s: erasing" % port, "%s: eeprom" % port]
    wanted += ["%s: flash %d%%" % (port, t) for t in tenths]
    wanted += ["%s: reboot" % port, "%s: programmed, %d bytes" % (port, data)]
    check(r.stderr().splitlines() == wanted, "plain lines\n%s\nwanted\n%s" % (
        r.stderr(), "\n".join(wanted)))
    check(r.stdout() == "", "stdout: %r" % r.stdout())


@case
def golden_json_events():
    r, port, blocks, data = golden_run("--json")
    events = [json.loads(line) for line in r.stdout().splitlines()]
    check(events and "seconds" in events[-1], "no result event: %s" % r.said())
    seconds = events[-1].pop("seconds")
    check(isinstance(seconds, float) and 0 < seconds < 60, "seconds %r" % seconds)

    def progress(phase, percent):
        return {"event": "progress", "port": port, "phase": phase, "percent": percent}
    wanted = [{"event": "waiting"},
              {"event": "board", "port": port, "model": "Kolbix Wisp (AT90USB162)",
               "code_size": 15872, "bootloader": "1.02"},
              progress("erasing", 0), progress("eeprom", 0)]
    wanted += [progress("flash", p) for p in percents(blocks)]
    wanted += [progress("reboot", 0),
               {"event": "result", "port": port, "ok": True, "exit_code": 0, "bytes": data,
                "error": ""}]
    check(events == wanted, "events\n%s\nwanted\n%s" % (events, wanted))
    check(r.stderr() == WAITING + "\n", "stderr: %r" % r.stderr())


class Terminal:
    """A pty for the command's stderr, `columns` wide (None: no size given, as a pty nobody
    set up), read to its end by a thread of its own so that the command never waits on it."""

    def __init__(self, columns=None):
        self.master, self.slave = pty.openpty()
        if columns:
            self.resize(columns)
        self.seen = b""
        self.reader = threading.Thread(target=self._read, daemon=True)

    def resize(self, columns):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))

    def start(self):
        """Once the command holds the terminal: its last descriptor closed ends the reading."""
        os.close(self.slave)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # EIO: the command closed the terminal's last descriptor
                break
            if not chunk:
                break
            self.seen += chunk

    def text(self):
        """All it was sent, once the command has ended; line ends as the terminal got them."""
        self.reader.join()
        os.close(self.master)
        return self.seen.decode(errors="replace")


class Screen:
    """Just enough of a terminal to see what the bars leave on it: printable characters that
    wrap at the last column, CR, LF (as the tty sends it, with a CR) and the CSI sequences K,
    J and A, with the height of a terminal that the cursor cannot leave upwards."""

    def __init__(self, columns, height=24):
        self.columns, self.height = columns, height
        self.rows, self.soft = [[]], set()  # every row since the start; those that wrapped
        self.row = self.col = 0
        self.pending_wrap = False

    def feed(self, text):
        i = 0
        while i < len(text):
            sequence = re.match(r"\x1b\[(\d*)([A-Za-z])", text[i:])
            if sequence:
                self._control(sequence.group(2), int(sequence.group(1) or 1))
                i += len(sequence.group(0))
                continue
            c = text[i]
            if c == "\r":
                self.col, self.pending_wrap = 0, False
            elif c == "\n":  # the tty sends CR LF for it (ONLCR)
                self._down()
                self.col, self.pending_wrap = 0, False
            else:
                self._put(c)
            i += 1

    def _control(self, command, n):
        if command == "K":
            del self.rows[self.row][self.col:]
        elif command == "J":
            del self.rows[self.row][self.col:]
            del self.rows[self.row + 1:]
            self.soft = {r for r in self.soft if r < self.row}
        elif command == "A":
            self.row = max(len(self.rows) - self.height, 0, self.row - n)
            self.pending_wrap = False

    def _put(self, c):
        if self.pending_wrap:
            self.soft.add(self.row)
            self._down()
            self.col, self.pending_wrap = 0, False
        line = self.rows[self.row]
        line.extend(" " * (self.col + 1 - len(line)))
        line[self.col] = c
        if self.col == self.columns - 1:
            self.pending_wrap = True
        else:
            self.col += 1

    def _down(self):
        self.row += 1
        if self.row == len(self.rows):
            self.rows.append([])

    def lines(self):
        """The lines on it, rows that wrapped joined with the next; empty rows left out."""
        lines, joined = [], ""
        for r, row in enumerate(self.rows):
            joined += "".join(row)
            if r not in self.soft:
                if joined.strip():
                    lines.append(joined.rstrip())
                joined = ""
        return lines


def bar_cells(port, columns):
    """The cells of the bar the command draws on a terminal `columns` wide."""
    return min(30, columns - 1 - len(port) - 16)


BAR_LINE = re.compile(r"^(\S+) \[[#.]+\] (erasing|eeprom|update|flash|reboot) +\d+%$")


def on_a_terminal(fw, model, term, columns=None):
    """What the command wrote on a pty as its stderr, with TERM as given (None: unset)."""
    terminal = Terminal(columns)
    with board(model, "--version", 102) as sim:
        port = board_port(sim)
        r = FlashRun("--timeout", 60, fw.hex, stderr=terminal.slave, env_changes={"TERM": term})
        terminal.start()
        rc = r.wait()
        seen = terminal.text()
        check(rc == 0, "exit code %d: %r" % (rc, seen[-300:]))
    return port, seen.replace("\r\n", "\n")  # the terminal's line ends


@case
def progress_bar_on_a_terminal():
    fw = firmware(MODELS[32][2])
    port, text = on_a_terminal(fw, 32, "xterm")
    full = "\r%s [%s] flash   100%%\x1b[K" % (port, "#" * 30)
    check(full in text, "no full bar: %r" % text[-400:])
    check(("\r%s [" % port) in text and ("....] flash " in text or "] erasing" in text),
          "no bar drawn before the end: %r" % text[:400])
    check(text.endswith("\n%s: programmed, %d bytes\n" % (port, fw.data_bytes())),
          "ending: %r" % text[-200:])


@case
def bar_fits_a_narrow_terminal_and_follows_its_resize():
    """40 columns: a 30-cell bar would wrap, and each redraw would leave a row behind. The
    board holds each report until the terminal has been narrowed to 30 columns and told so
    (SIGWINCH): the bars after that fit 30."""
    fw = Firmware(os.path.join(WORK, "fw")).use_hex(hex_text({0: bytes(range(256)) * 32}))
    want = expected(fw, 32)
    terminal = Terminal(40)
    with board(32, "--version", 102, "--fault", HOLD) as sim:
        port = board_port(sim)
        r = FlashRun("--timeout", 60, fw.hex, stderr=terminal.slave, env_changes={"TERM": "xterm"})
        terminal.start()
        check(sim.wait_taken(1, 30), "the pass did not start: %s" % r.said())
        terminal.resize(30)
        r.proc.send_signal(signal.SIGWINCH)
        sim.ctl("fault", "delay", "0")
        rc = r.wait()
        text = terminal.text()
        check(rc == 0, "exit code %d: %r" % (rc, text[-300:]))
        check_programmed(sim, want, 32, rebooted=True)
    at40, at30 = bar_cells(port, 40), bar_cells(port, 30)
    check(re.search(r"\r%s \[[#.]{%d}\] " % (re.escape(port), at40), text),
          "no bar for 40 columns: %r" % text[:400])
    check("\r%s [%s] flash   100%%\x1b[K" % (port, "#" * at30) in text,
          "no full bar for 30 columns: %r" % text[-400:])
    screen = Screen(40)
    screen.feed(text)
    lines = screen.lines()
    board_line = "%s: board Kolbix Pebble (MKL26Z64), code size 63488, bootloader 1.02" % port
    check(len(lines) == 3 and lines[0] == board_line and BAR_LINE.match(lines[1]) and
          len(lines[1]) < 30 and lines[2] == "%s: programmed, %d bytes" % (port, fw.data_bytes()),
          "the terminal shows\n%s" % "\n".join(lines))


@case
def plain_lines_on_a_terminal_that_draws_no_bar():
    """A job runner's pty: no TERM, or TERM=dumb."""
    fw = firmware(MODELS[25][2])
    for term in (None, "dumb"):
        port, text = on_a_terminal(fw, 25, term)
        check("\r" not in text and "\x1b" not in text, "TERM=%s: a bar drawn: %r" % (term, text[:300]))
        check(text.endswith("\n%s: reboot\n%s: programmed, %d bytes\n" % (
            port, port, fw.data_bytes())), "TERM=%s: %r" % (term, text[-300:]))


def main(argv):
    global FLASH, HELPER, KOLBIX
    if len(argv) < 4:
        print(__doc__)
        return 2
    FLASH, HELPER, KOLBIX = (os.path.abspath(a) for a in argv[1:4])
    os.makedirs(WORK, exist_ok=True)
    return run(CASES.select(*parse_selection(argv[4:])), results="summary.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
