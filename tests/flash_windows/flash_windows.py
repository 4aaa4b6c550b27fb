"""kolbix_flash.exe under Wine inside the test VM, against simulated boards: the same checks
as the Linux program's group (what the board holds afterwards, the exit code, what it said),
through Wine's hidraw bus, SetupAPI and hid.dll. Prints one line per case and a closing
"N passed, M failed".

usage: flash_windows.py KOLBIX_FLASH_EXE E2E_EXPECTED_FLASH [--pending] [CASE...]

The guest's Wine is set up by run.sh (tests/vm/wine-guest.sh) before this runs."""
import json
import os
import re
import signal
import stat
import sys

import flash_e2e
from caserunner import Cases, check, parse_selection, run
from e2e_loader import check_eeprom_pass, check_programmed
from loaderbed import AVR_MODELS, MODELS, Firmware, Sim, hex_text, poll

CASES = Cases()
case = CASES.case
WAITING = flash_e2e.WAITING
FlashRun = flash_e2e.FlashRun
firmware, board, expected = flash_e2e.firmware, flash_e2e.board, flash_e2e.expected


def flash_ok(*args, timeout=180):
    r = FlashRun(*args)
    rc = r.wait(timeout)
    check(rc == 0, "exit code %d: %s" % (rc, r.said()))
    return r


def program_model(model):
    fw = firmware(MODELS[model][2])
    want = expected(fw, model)
    with board(model, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = flash_ok("--timeout", 60, fw.hex)
        check_programmed(sim, want, model, rebooted=True)
        if model in AVR_MODELS:
            check_eeprom_pass(sim, want, model, r.log, 0, True)
        # The device layer's lines carry the Windows tag.
        check(r.log.find(re.compile(r"^HID/win32: ")) is not None, "no HID/win32 line in the log")


for _model in MODELS:
    case(name="model_%d_programmed" % _model)(lambda m=_model: program_model(m))


@case
def list_and_json_name_the_bootloader():
    with board(27, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        r = flash_ok("--list")
        row = r.stdout().splitlines()[0].split("\t") if r.stdout() else []
        check(row[1:5] == ["bootloader", "Kolbix Fjord (ATMEGA32U4)", "32256", "1.02"],
              "listing: %s" % r.said())
        r = flash_ok("--list", "--json")
        boards = [json.loads(line) for line in r.stdout().splitlines() if line.strip()]
        check(len(boards) == 1 and boards[0].get("state") == "bootloader",
              "JSON listing: %s" % r.said())
        check(not sim.events("report"), "the listing wrote to the board")


FAILURES = [
    # name, model, simulator faults, exit code, text of the result
    ("stalled_report", 27, ["stall 3"], 4, "the board did not take a block"),
]


def failure_row(model, faults, code, text):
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
        check(poll(lambda: "attached=1 mode=bootloader" in sim.ctl("status"), 5),
              "board not in its bootloader: %s" % sim.ctl("status"))


for _row in FAILURES:
    case(name="fails_%s" % _row[0])(lambda r=_row: failure_row(*r[1:]))


@case
def fails_unreadable_file_and_no_board():
    missing = os.path.join(flash_e2e.WORK, "missing.hex")
    r = FlashRun("--timeout", 0.5, missing)
    check(r.wait() == 2, "missing file: exit code %d: %s" % (r.proc.returncode, r.said()))
    check("cannot read the firmware file" in r.stderr() and "No such file or directory" in
          r.stderr(), r.said())
    fw = firmware(MODELS[25][2])
    r = FlashRun("--timeout", 0.5, fw.hex)
    check(r.wait() == 3, "no board: exit code %d: %s" % (r.proc.returncode, r.said()))
    check(r.stderr() == WAITING + "\n-: failed (exit code 3): no board came within the timeout\n",
          r.said())


@case
def board_plugged_after_the_start_is_found_by_its_notification():
    """The run waits first; the board comes once the notification is registered (which the
    monitor's thread does while the run goes on) and is found through it, as the log says."""
    fw = firmware(MODELS[30][2])
    want = expected(fw, 30)
    r = FlashRun("--timeout", 120, fw.hex)
    check(poll(lambda: WAITING in r.stderr(), 60), "never waited: %s" % r.said())
    check(poll(lambda: r.log.find("hot-plug: device notifications registered") is not None, 60),
          "no notification registered: %s" % r.log.lines()[-10:])
    with board(30, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        rc = r.wait()
        check(rc == 0, "exit code %d: %s" % (rc, r.said()))
        check_programmed(sim, want, 30, rebooted=True)
        check(r.log.find("hot-plug: HID device arrived") is not None,
              "no notification in the log: %s" % r.log.lines()[-20:])


@case
def second_run_on_a_held_board_ends_busy():
    """The first run holds the board (no reboot: it stays in its bootloader, and the run
    waits for no other); a second one started meanwhile leaves it alone. The first run's pass
    is long (240 blocks) and the board takes each report slowly until the second run has ended,
    so the first cannot finish before a slow Wine start of the second. The holds are short: with
    2 s a report, the second run's own calls on the device waited behind them under Wine."""
    pass_of_240_blocks = hex_text({0: bytes(range(256)) * 120})
    fw = Firmware(os.path.join(flash_e2e.WORK, "fw")).use_hex(pass_of_240_blocks)
    with board(27, "--version", 102, "--fault", "delay 300") as sim:
        check(sim.hidraw(), "no hidraw node")
        first = FlashRun("--no-reboot", "--timeout", 60, fw.hex)
        check(poll(lambda: sim.events("report"), 60), "the first run wrote nothing: %s" %
              first.said())
        second = FlashRun("--timeout", 3, fw.hex)
        rc = second.wait()
        sim.ctl("fault", "delay", "0")
        check(rc == 6, "second run: exit code %d: %s" % (rc, second.said()))
        check(first.wait() == 0, "first run: %s" % first.said())


@case
def all_programs_two_boards():
    """Two boards of one model (the file is built for it), each with its EEPROM pass: the
    sessions find their boards again when they come back from the EEPROM writer."""
    fw = firmware(MODELS[27][2])
    want = expected(fw, 27)
    sims = [board(27, "--version", 102) for _ in range(2)]
    try:
        for s in sims:
            check(s.hidraw(), "no hidraw node")
        r = FlashRun("--all", "--count", 2, "--timeout", 120, fw.hex)
        rc = r.wait()
        check(rc == 0, "exit code %d: %s" % (rc, r.said()))
        for s in sims:
            check_programmed(s, want, 27, rebooted=True)
        check("2 boards: 2 programmed, 0 failed" in r.stdout(), "summary: %s" % r.said())
    finally:
        for s in sims:
            s.stop()


# Wine hands a SIGINT of the program's process to it as the console's Ctrl+C (CTRL_C_EVENT on
# a thread of its own, as Windows does), so the Linux group's interruptions run as they are,
# through SetConsoleCtrlHandler: the same exit codes, the same board afterwards.
for _interruption in (flash_e2e.sigint_mid_pass_leaves_the_board_in_its_bootloader,
                      flash_e2e.sigint_after_the_last_block_is_a_programmed_board,
                      flash_e2e.sigint_while_the_board_runs_its_eeprom_writer_or_updater):
    case(name=_interruption.__name__.replace("sigint", "ctrl_c"))(_interruption)


@case
def ctrl_c_while_waiting():
    fw = firmware(MODELS[25][2])
    r = FlashRun(fw.hex)  # no timeout: only the interruption ends it
    check(poll(lambda: WAITING in r.stderr(), 60), "no waiting line: %s" % r.said())
    r.proc.send_signal(signal.SIGINT)
    check(r.wait(60) == 130, "exit code %d: %s" % (r.proc.returncode, r.said()))
    check(r.stderr() == WAITING + "\n-: failed (exit code 130): interrupted\n", r.said())


# A write to a pipe whose reader left fails on Windows too, with the C runtime's EINVAL where
# Linux says EPIPE; the rest of the Linux group's case holds as it is.
WINDOWS_BROKEN_PIPE = flash_e2e.BROKEN_PIPE.replace("(Broken pipe)", "(Invalid argument)")
case(name="closed_stdout_ends_a_wait_at_once")(flash_e2e.closed_stdout_ends_a_wait_at_once)


@case
def closed_stdout_lets_the_pass_run_out():
    """`| head -1`: the reader takes the waiting line (a text-mode line of Windows, CRLF) and
    goes; the board that comes next is programmed whole, and the run then ends with 7."""
    fw = firmware(MODELS[27][2])
    want = expected(fw, 27)
    read, write = os.pipe()
    r = FlashRun("--json", "--timeout", 60, fw.hex, stdout=write)
    os.close(write)
    with os.fdopen(read, "rb") as reader:
        first = reader.readline()
    check(first == b'{"event":"waiting"}\r\n', "first line %r: %s" % (first, r.said()))
    with board(27, "--version", 102) as sim:
        check(sim.hidraw(), "no hidraw node")
        rc = r.wait()
        check(rc == 7, "exit code %d: %s" % (rc, r.said()))
        check_programmed(sim, want, 27, rebooted=True)
        check(r.stderr().startswith(WAITING + "\n" + WINDOWS_BROKEN_PIPE), r.said())


@case
def reboot_first_through_the_com_port():
    """A running board with only its serial port: asked through the COM port Wine gives its tty
    (run.sh pins one), at 134 baud, then programmed. Windows names no USB port for a COM port
    under Wine, so the board's place is unknown ("?")."""
    fw = firmware(MODELS[30][2])
    want = expected(fw, 30)
    with Sim("rfserial", "--model", 30, "--version", 102, "--start", "program", "--program",
             "0x0483") as sim:
        check(poll(lambda: sim.find_tty(), 15), "the running board's serial port is missing")
        r = flash_ok("--reboot-first", "--timeout", 60, fw.hex)
        check(sim.wait_event("line_coding", 1, baud=134), "no 134 baud line coding")
        check(sim.wait_event("reboot_request"), "no reboot request taken")
        check_programmed(sim, want, 30, rebooted=True)
        check(r.stderr().startswith("kolbix_flash: asking the board on port ? to enter its "
                                    "bootloader\n"), r.said())


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    exe, helper = (os.path.abspath(a) for a in argv[1:3])
    os.makedirs(flash_e2e.WORK, exist_ok=True)
    # FlashRun starts the program it is given with the case's arguments: here Wine with it.
    wrapper = os.path.join(flash_e2e.WORK, "kolbix_flash_wine")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec wine "%s" "$@"\n' % exe)
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    flash_e2e.FLASH, flash_e2e.HELPER = wrapper, helper
    flash_e2e.BROKEN_PIPE = WINDOWS_BROKEN_PIPE
    return run(CASES.select(*parse_selection(argv[3:])), results="summary.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
