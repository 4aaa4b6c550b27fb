"""kolbix_flash --all inside the test VM: several simulated boards programmed at once, each on
its own dummy USB controller, what each board holds afterwards, the summary and the exit code.
Prints one line per case and a closing "N passed, M failed".

usage: flash_all_e2e.py KOLBIX_FLASH E2E_EXPECTED_FLASH [--pending] [CASE...]"""
import json
import os
import re
import signal
import sys

import flash_e2e
from caserunner import Cases, check, parse_selection, run
from e2e_loader import check_flash, check_programmed
from flash_e2e import (BAR_LINE, BROKEN_PIPE, WAITING, FlashRun, Screen, Terminal, board,
                       board_port, in_bootloader, reboots)
from loaderbed import MODELS, Firmware, block_reports, hex_text, poll

CASES = Cases()
case = CASES.case
MODEL_NAMES = {25: "Kolbix Wisp (AT90USB162)", 26: "Kolbix Grove (AT90USB646)",
               27: "Kolbix Fjord (ATMEGA32U4)", 30: "Kolbix Summit (MK20DX256)",
               32: "Kolbix Pebble (MKL26Z64)"}
INTERRUPTED = "failed (exit code 130): interrupted: the board is left in its bootloader"
BACK_TOO_SOON = ("the board came back to its bootloader within a second of its reboot: the new "
                 "program may not start (or the button is held)")


def shared_image(size):
    """A plain HEX without an ELF file beside it, so that one file suits every model."""
    data = bytes((i * 7 + i // 256) & 0xFF for i in range(size))
    return Firmware(os.path.join(flash_e2e.WORK, "all")).use_hex(hex_text({0: data}))


def boards(*specs):
    """Simulated boards from (model, extra simulator arguments...) tuples, each in its bootloader
    with its node present."""
    sims = [board(spec[0], "--version", 102, *spec[1:]) for spec in specs]
    for sim in sims:
        check(sim.hidraw(), "no hidraw node for %s" % sim.name)
    return sims


def stop(sims):
    for sim in sims:
        sim.stop()


def table_cells(stdout):
    """The summary table as cells, times masked, and whether its columns line up."""
    lines = stdout.splitlines()
    check(len(lines) >= 2, "no summary table: %r" % stdout)
    rows = [re.split(r"\s{2,}", line) for line in lines[:-1]]
    for row in rows[1:]:
        if len(row) == 5 and re.fullmatch(r"\d+\.\d s", row[3]):
            row[3] = "TIME"
    starts = {lines[0].index("model")} | {line.index(row[1]) for line, row in
                                          zip(lines[1:-1], rows[1:])}
    check(len(starts) == 1, "columns do not line up:\n%s" % stdout)
    return rows, lines[-1]


@case
def four_models_at_once_each_byte_for_byte():
    fw = shared_image(4096)
    models = (25, 27, 30, 32)
    want = {m: flash_e2e.expected(fw, m) for m in models}
    sims = boards(*[(m,) for m in models])
    try:
        ports = {m: board_port(s) for m, s in zip(models, sims)}
        r = FlashRun("--all", "--count", 4, "--timeout", 120, fw.hex)
        rc = r.wait()
        check(rc == 0, "exit code %d: %s" % (rc, r.said()))
        for m, sim in zip(models, sims):
            check_programmed(sim, want[m], m, rebooted=True)
        rows, total = table_cells(r.stdout())
        wanted = [["port", "model", "bytes", "time", "result"]] + sorted(
            [ports[m], MODEL_NAMES[m], str(fw.data_bytes()), "TIME", "programmed"] for m in models)
        check(rows == wanted, "table\n%s\nwanted\n%s" % (rows, wanted))
        check(total == "4 boards: 4 programmed, 0 failed", "closing line %r" % total)
        err = r.stderr().splitlines()
        check(err[0] == WAITING and err.count(WAITING) == 1, "waiting said %d times: %s" % (
            err.count(WAITING), r.said()))
        for m in models:
            check("%s: programmed, %d bytes" % (ports[m], fw.data_bytes()) in err, r.said())
        # The sessions' log lines name their boards' ports.
        for m in models:
            line = "%s: Device came online, code_size = %d" % (ports[m], MODELS[m][0])
            check(r.log.find(line) is not None, "no %r in the log copy" % line)
    finally:
        stop(sims)


@case
def one_board_fails_the_others_are_programmed():
    """A block the Fjord refuses: that board is reported and stays in its bootloader, the
    other three go on; the JSON events end with the summary."""
    fw = shared_image(4096)
    models = (25, 27, 30, 32)
    want = {m: flash_e2e.expected(fw, m) for m in models}
    sims = boards((25,), (27, "--fault", "stall 3"), (30,), (32,))
    try:
        ports = {m: board_port(s) for m, s in zip(models, sims)}
        r = FlashRun("--all", "--count", 4, "--json", "--timeout", 120, fw.hex)
        rc = r.wait()
        check(rc == 4, "exit code %d: %s" % (rc, r.said()))
        for m, sim in zip(models, sims):
            if m != 27:
                check_programmed(sim, want[m], m, rebooted=True)
        fjord = sims[1]
        check(in_bootloader(fjord), "the failed board left its bootloader: %s" % fjord.ctl("status"))
        check(not reboots(fjord), "the failed board was rebooted")
        check(len(fjord.events("stall")) == 1 and len(block_reports(fjord.events())) == 2,
              "the failed board was served again: %s" % fjord.events()[-3:])
        events = [json.loads(line) for line in r.stdout().splitlines()]
        results = {e["port"]: e for e in events if e["event"] == "result"}
        check(sorted(results) == sorted(ports.values()), "results for %s" % sorted(results))
        failed = results[ports[27]]
        check(not failed["ok"] and failed["exit_code"] == 4 and
              failed["error"] == "the board did not take a block", "failed board: %s" % failed)
        check(all(results[ports[m]]["ok"] for m in (25, 30, 32)), "results %s" % results)
        check(events[-1] == {"event": "summary", "boards": 4, "programmed": 3, "failed": 1,
                             "exit_code": 4}, "last event %s" % events[-1])
    finally:
        stop(sims)


@case
def port_is_served_again_only_after_its_board_left():
    """A board that failed stays in its bootloader and is not taken again while it sits there;
    once it has left and come back it is a new board. Meanwhile another port is served."""
    fw = shared_image(4096)
    want27, want32 = flash_e2e.expected(fw, 27), flash_e2e.expected(fw, 32)
    fjord, = boards((27, "--fault", "stall 3"))
    pebble = None
    try:
        port = board_port(fjord)
        r = FlashRun("--all", "--count", 3, "--timeout", 120, fw.hex)
        failed_line = "%s: failed (exit code 4): the board did not take a block" % port
        check(poll(lambda: failed_line in r.stderr(), 60), "no failure: %s" % r.said())
        taken = len(fjord.events("report")) + len(fjord.events("stall"))
        pebble, = boards((32,))
        other = board_port(pebble)
        check(poll(lambda: "%s: programmed" % other in r.stderr(), 60),
              "the other port was not served: %s" % r.said())
        check(len(fjord.events("report")) + len(fjord.events("stall")) == taken,
              "the board left in its bootloader was written again")
        fjord.ctl("clear")
        fjord.ctl("unplug")
        fjord.ctl("plug")
        rc = r.wait()
        check(rc == 4, "exit code %d: %s" % (rc, r.said()))
        check_flash(fjord, want27, 27)
        check(fjord.wait_event("reboot", 5, to="program"), "the new board was not rebooted")
        check_programmed(pebble, want32, 32, rebooted=True)
        rows, total = table_cells(r.stdout())
        check([row[0] for row in rows[1:]] == sorted([port, port, other]), "rows %s" % rows)
        check(total == "3 boards: 2 programmed, 1 failed", "closing line %r" % total)
    finally:
        stop([fjord] + ([pebble] if pebble else []))


@case
def back_too_soon_fails_its_own_port_only():
    """The Spire comes back to its bootloader 300 ms after its reboot: its row fails with the
    too-soon text and it is not programmed again while it sits there (the run goes on until
    the timeout); the Fjord beside it is programmed."""
    fw = shared_image(4096)
    want27 = flash_e2e.expected(fw, 27)
    spire, fjord = boards((29, "--fault", "back-to-bootloader 300"), (27,))
    try:
        ports = {29: board_port(spire), 27: board_port(fjord)}
        r = FlashRun("--all", "--timeout", 3, fw.hex)
        rc = r.wait()
        check(rc == 5, "exit code %d: %s" % (rc, r.said()))
        check(len(reboots(spire)) == 1, "programmed again: %d reboots" % len(reboots(spire)))
        check(in_bootloader(spire), "the board is not back in its bootloader")
        check_programmed(fjord, want27, 27, rebooted=True)
        rows, total = table_cells(r.stdout())
        results = {row[0]: row[4] for row in rows[1:]}
        check(results == {ports[27]: "programmed",
                          ports[29]: "failed (exit code 5): " + BACK_TOO_SOON}, "rows %s" % rows)
        check(total == "2 boards: 1 programmed, 1 failed", "closing line %r" % total)
    finally:
        stop([spire, fjord])


@case
def sigint_stops_every_board_between_two_reports():
    """Each board holds each report 150 ms: SIGINT once all four are in their pass (a run
    that served them one after the other never has four passes open at once)."""
    fw = shared_image(15360)
    models = (25, 26, 27, 32)
    sims = boards(*[(m, "--fault", "delay 150") for m in models])
    try:
        ports = {m: board_port(s) for m, s in zip(models, sims)}
        r = FlashRun("--all", "--timeout", 120, fw.hex)
        for sim in sims:
            check(sim.wait_taken(3, 60), "%s: the pass did not start: %s" % (sim.name, r.said()))
        r.proc.send_signal(signal.SIGINT)
        rc = r.wait(60)
        check(rc == 130, "exit code %d: %s" % (rc, r.said()))
        for m, sim in zip(models, sims):
            check(not sim.events("bad_report"), "%d: a report was cut: %s" % (
                m, sim.events("bad_report")))
            check(not reboots(sim), "%d: rebooted" % m)
            check(in_bootloader(sim), "%d: left its bootloader" % m)
            check("%s: %s" % (ports[m], INTERRUPTED) in r.stderr(), r.said())
        rows, total = table_cells(r.stdout())
        wanted = [["port", "model", "bytes", "time", "result"]] + sorted(
            [ports[m], MODEL_NAMES[m], str(fw.data_bytes()), "TIME", INTERRUPTED] for m in models)
        check(rows == wanted, "table\n%s\nwanted\n%s" % (rows, wanted))
        check(total == "4 boards: 0 programmed, 4 failed", "closing line %r" % total)
    finally:
        stop(sims)


@case
def unreadable_file_ends_the_run_before_any_board():
    missing = os.path.join(flash_e2e.WORK, "missing.hex")
    r = FlashRun("--all", "--timeout", 0.5, missing)
    check(r.wait() == 2, "exit code %d: %s" % (r.proc.returncode, r.said()))
    # The words of a single board's run, not the HEX reader's log line.
    check(r.stderr() == "kolbix_flash: cannot read the firmware file %s (No such file or directory)"
          "\n" % missing, r.said())
    check(r.stdout() == "", r.said())


@case
def unreadable_file_with_json_ends_with_the_summary():
    garbage = Firmware(os.path.join(flash_e2e.WORK, "garbage")).use_hex("not a HEX file\n")
    r = FlashRun("--all", "--json", "--timeout", 0.5, garbage.hex)
    check(r.wait() == 2, "exit code %d: %s" % (r.proc.returncode, r.said()))
    events = [json.loads(line) for line in r.stdout().splitlines()]
    check(events == [{"event": "summary", "boards": 0, "programmed": 0, "failed": 0,
                      "exit_code": 2}], "events %s" % events)


@case
def closed_stdout_takes_no_new_board_and_lets_the_pass_run_out():
    """The reader takes the waiting line and goes: the board that comes then is programmed
    whole, and the run ends with 7 instead of waiting for the second board of --count."""
    fw = shared_image(4096)
    want = flash_e2e.expected(fw, 27)
    read, write = os.pipe()
    r = FlashRun("--all", "--json", "--count", 2, "--timeout", 120, fw.hex, stdout=write)
    os.close(write)
    with os.fdopen(read, "rb") as reader:
        first = reader.readline()
    check(first == b'{"event":"waiting"}\n', "first line %r: %s" % (first, r.said()))
    fjord, = boards((27,))
    try:
        port = board_port(fjord)
        rc = r.wait()
        check(rc == 7, "exit code %d: %s" % (rc, r.said()))
        check_programmed(fjord, want, 27, rebooted=True)
        check(r.stderr().startswith(WAITING + "\n" + BROKEN_PIPE) and
              "kolbix_flash: %s: " % port not in r.stderr(), r.said())
    finally:
        stop([fjord])


@case
def bars_of_four_boards_on_a_40_column_terminal():
    """Four bars at once on 40 columns: none may wrap, or the redraw that counts one line per
    bar leaves pieces behind and mixes the boards' lines. What the terminal shows at the end is
    the lines the run said, each once, and at most the last bar of a board that ran alone."""
    fw = shared_image(4096)
    models = (25, 27, 30, 32)
    sims = boards(*[(m,) for m in models])
    try:
        ports = {m: board_port(s) for m, s in zip(models, sims)}
        terminal = Terminal(40)
        r = FlashRun("--all", "--count", 4, "--timeout", 120, fw.hex, stderr=terminal.slave,
                     env_changes={"TERM": "xterm"})
        terminal.start()
        rc = r.wait()
        text = terminal.text()
        check(rc == 0, "exit code %d: %r" % (rc, text[-300:]))
        screen = Screen(40)
        screen.feed(text)
        shown = screen.lines()
        said = [WAITING]
        for m in models:
            said.append("%s: board %s, code size %d, bootloader 1.02" % (
                ports[m], MODEL_NAMES[m], MODELS[m][0]))
            said.append("%s: programmed, %d bytes" % (ports[m], fw.data_bytes()))
        bars = [line for line in shown if BAR_LINE.match(line)]
        check(sorted(line for line in shown if line not in bars) == sorted(said),
              "the terminal shows\n%s" % "\n".join(shown))
        for bar in bars:
            after = shown[shown.index(bar) + 1]
            check(len(bar) < 40 and after.startswith(BAR_LINE.match(bar).group(1) + ": programmed"),
                  "a bar left behind: %r\n%s" % (bar, "\n".join(shown)))
    finally:
        stop(sims)


@case
def firmware_file_that_is_a_fifo_or_a_device_ends_the_run_at_once():
    """A FIFO's open would wait for a writer and /dev/zero never ends: both held the run, and
    SIGINT with it."""
    for path in (flash_e2e.fifo("all-fifo.hex"), "/dev/zero"):
        r = FlashRun("--all", "--timeout", 1, path)
        check(r.wait(30) == 2, "%s: exit code %d: %s" % (path, r.proc.returncode, r.said()))
        check("cannot read the firmware file %s" % path in r.stderr(), r.said())
        check(WAITING not in r.stderr() and r.stdout() == "", r.said())


@case
def log_to_a_fifo_is_refused_and_sigint_ends_the_wait():
    log = flash_e2e.fifo("all-log.fifo")
    fw = shared_image(1024)
    r = FlashRun("--all", fw.hex, env_changes={"KOLBIX_LOG": log})  # only the signal ends it
    check(poll(lambda: WAITING in r.stderr(), 10), "no waiting line: %s" % r.said())
    check(r.stderr().startswith("kolbix_flash: cannot open KOLBIX_LOG file %s: not a regular "
                                "file\n" % log), r.said())
    r.proc.send_signal(signal.SIGINT)
    check(r.wait(20) == 130, "exit code %d: %s" % (r.proc.returncode, r.said()))


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    flash_e2e.FLASH, flash_e2e.HELPER = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    os.makedirs(flash_e2e.WORK, exist_ok=True)
    return run(CASES.select(*parse_selection(argv[3:])), results="summary.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
