"""The real loader under Xvfb against simulated boards, inside the test VM. Prints one line per
case and a closing "N passed, M failed".

usage: e2e_loader.py KOLBIX E2E_EXPECTED_FLASH [--pending] [CASE...]

Cases marked pending wait for loader behaviour that has not landed yet: they run only with
--pending (a separate, disabled CTest entry), so a run never counts them as passing."""
import errno
import fcntl
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from caserunner import Cases, Failure, check, parse_selection, run
from loaderbed import (AVR_MODELS, MAIN_TITLE, MODELS, REPORT_LENGTH, Display,
                       ExpectedFlash, Firmware, Kolbix, Sim, block_reports, copy_for_results,
                       first_difference, fixture_path, hex_text, node_to_first_report, poll,
                       split_at, xdotool)
from testbed import stop

CASES = Cases()
case = CASES.case


RESULT = re.compile(r"^redraw timer set, image (\d+) to show for (\d+) ms$")
DOWNLOAD_ERROR, DOWNLOAD_COMPLETE, REBOOT_FAILED, REBOOT_OK = 11, 12, 13, 14
PROGRESS_TITLE = "Programming"
PERMISSION_TITLE = "Board Permission Error"


class Bed:
    """What the cases share: the X server, one running loader (restarted when a case leaves it
    in a state the next case must not inherit), the firmware file and the helper."""

    def __init__(self, kolbix, helper, display):
        self.kolbix, self.helper, self.display = kolbix, helper, display
        self.firmware = Firmware("/tmp/e2e-firmware")
        self.firmware.use_fixture("avr-atmega32u4")
        self.work = "/tmp/e2e-work"
        os.makedirs(self.work, exist_ok=True)
        self.current = None
        self.auto = False
        self.dirty = False
        self.auto_unknown = False
        self.last_reboot = 0.0
        self.boards = 0

    def loader(self, auto=False, fresh=False):
        """A running, idle loader without a board, in the automatic mode asked for."""
        if fresh or self.dirty or not (self.current and self.current.alive()):
            self.restart()
        elif self.auto_unknown:
            # Failures switch automatic mode off without a log line; the status report tells.
            status = self.current.status()
            if status is None:
                self.restart()
            else:
                self.auto = status.get("auto") == "1"
        self.auto_unknown = False
        if self.auto != auto:
            mark = self.current.mark()
            self.current.click("auto")
            check(self.current.wait_line("Auto mode: %s" % ("enabled" if auto else "disabled"),
                                         mark, 10) is not None, "automatic mode not switched")
            self.auto = auto
        # A board that comes online within a second of the last reboot is "too soon".
        time.sleep(max(0.0, self.last_reboot + 1.3 - time.monotonic()))
        return self.current

    def restart(self):
        self.stop()
        self.current = Kolbix(self.kolbix, self.display, firmware=self.firmware)
        check(self.current.wait_line("initialized, showing main window", 0, 60) is not None,
              "kolbix did not start")
        self.auto = False
        self.dirty = False

    def stop(self):
        if self.current:
            self.current.stop()
            copy_for_results(self.current.log_path, "kolbix-%d.log" % id(self.current))
            self.current = None

    def board(self, model, *args):
        self.boards += 1
        return Sim("b%d" % self.boards, "--model", model, "--program", "none", *args)

    def expected(self, model, hex_path=None):
        return ExpectedFlash(self.helper, hex_path or self.firmware.hex, model, self.work)

    def rebooted(self):
        self.last_reboot = time.monotonic()


def wait_result(loader, after, timeout=60):
    """(picture kind, milliseconds) of the first operation ending from `after` on."""
    i = loader.wait_line(RESULT, after, timeout)
    check(i is not None, "no operation ending in the log; last lines: %s" %
          loader.lines()[after:][-8:])
    m = RESULT.match(loader.lines()[i])
    return int(m.group(1)), int(m.group(2)), i


def board_gone(loader, sim, after):
    """Unplugs the board and waits until the loader has noticed, when it held it open."""
    sim.stop()
    return loader.wait_line("Device went offline", after, 10)


def flash_pass_reports(sim, model):
    """The block reports of the last flash pass: after the EEPROM writer ran or the updater
    started, when either happened."""
    events = sim.events()
    for i in range(len(events) - 1, -1, -1):
        if events[i]["event"] in ("eeprom_writer", "updater"):
            return block_reports(events[i + 1:])
    return block_reports(events)


def check_flash(sim, expected, model):
    flash = sim.memory("flash")
    at = first_difference(flash, expected.flash)
    check(at is None, "model %d: flash differs from the image at 0x%X (board %s, image %s)" % (
        model, at or 0, flash[at:at + 8].hex() if at is not None else "",
        expected.flash[at:at + 8].hex() if at is not None else ""))


def check_programmed(sim, expected, model, rebooted):
    """The board holds exactly the image, only blocks with data were written, in ascending
    order, in the model's report length; then it was rebooted, or left in its bootloader."""
    events = sim.events()
    check(not sim.events("bad_report"), "refused reports: %s" % sim.events("bad_report")[:3])
    code_size, block_size, _ = MODELS[model]
    reports = flash_pass_reports(sim, model)
    addresses = [e["address"] for e in reports]
    check(addresses == expected.addresses(), "model %d: blocks written %s, blocks with data %s" %
          (model, [a // block_size for a in addresses], expected.blocks))
    check({e["length"] for e in reports} == {REPORT_LENGTH[block_size]},
          "report lengths %s" % sorted({e["length"] for e in reports}))
    check_flash(sim, expected, model)
    last_report = [e for e in events if e["event"] == "report"][-1]
    if rebooted:
        check(last_report["kind"] == "reboot", "no reboot command after the pass")
        check(sim.wait_event("reboot", 5, to="program"), "the board was not rebooted")
    else:
        check(last_report["kind"] == "block", "a command followed the pass: %s" % last_report)
        check("attached=1 mode=bootloader" in sim.ctl("status"), "board left its bootloader")


def check_eeprom_pass(sim, expected, model, loader, after, auto):
    """The EEPROM writer image went first, then the reboot into it, the board came back, and
    the simulated EEPROM holds the ELF file's EEPROM bytes."""
    events = sim.events()
    before, rest = split_at(events, lambda e: e["event"] == "eeprom_writer")
    check(rest or before != events, "the EEPROM writer never ran")
    writer = [e for e in events if e["event"] == "eeprom_writer"][0]
    block_size = MODELS[model][1]
    check([e["address"] for e in block_reports(before)] ==
          [k * block_size for k in expected.writer_blocks],
          "writer blocks %s" % [e["address"] for e in block_reports(before)])
    check([e["kind"] for e in before if e["event"] == "report"][-1] == "reboot",
          "no reboot into the writer")
    check(any(e["event"] == "attach" and e["mode"] == "bootloader" for e in rest),
          "board not back from the writer")
    with open(fixture_path(MODELS[model][2], ".eeprom.bin"), "rb") as f:
        wanted = f.read()
    eeprom = sim.memory("eeprom")
    check(eeprom[:len(wanted)] == wanted, "EEPROM holds %s, ELF file has %s" % (
        eeprom[:len(wanted)].hex(), wanted.hex()))
    check(writer["count"] == len(wanted), "writer image of %d bytes" % writer["count"])
    order = ["eeprom, block=0, bs=%d" % block_size, "rebooting to eeprom writer",
             re.compile(r"^eeprom write finished, waited \d+$"),
             "flash, block=0, bs=%d, auto=%d" % (block_size, 1 if auto else 0)]
    at = after
    for line in order:
        i = loader.find(line, at)
        check(i is not None, "log line %r missing in order" % getattr(line, "pattern", line))
        at = i + 1


# --- every model, in automatic mode and with the Program command ---

def program_model(bed, model, auto, after_plug=None):
    """AFTER_PLUG(sim), when given, runs once the board is plugged in, before the loader must
    see it (to wait for what else must happen first)."""
    code_size, block_size, fixture = MODELS[model]
    loader = bed.loader(auto=auto)
    bed.firmware.use_fixture(fixture)
    expected = bed.expected(model)
    check(expected.built_for == code_size, "fixture %s built for %d" % (fixture,
                                                                        expected.built_for))
    mark = loader.mark()
    with bed.board(model, "--version", 102) as sim:
        if after_plug:
            after_plug(sim)
        check(loader.wait_line("Device came online, code_size = %d" % code_size, mark, 20),
              "board not seen: %s" % loader.since(mark)[-5:])
        if not auto:
            loader.click("program")
            check(loader.wait_line("Program event", mark, 10), "Program not taken")
        kind, ms, end = wait_result(loader, mark)
        if auto:
            check((kind, ms) == (REBOOT_OK, 1200), "ended with picture %d for %d ms" % (kind, ms))
            bed.rebooted()
        else:
            check((kind, ms) == (DOWNLOAD_COMPLETE, 1500),
                  "ended with picture %d for %d ms" % (kind, ms))
        check(loader.find("Code size from .elf file = %d" % code_size, mark) is not None,
              "no cross-check line")
        check_programmed(sim, expected, model, rebooted=auto)
        if model in AVR_MODELS:
            check_eeprom_pass(sim, expected, model, loader, mark, auto)
        if not auto:
            check(board_gone(loader, sim, end), "the loader did not notice the board leave")


for _model in MODELS:
    for _auto in (True, False):
        case(name="model_%d_%s" % (_model, "automatic" if _auto else "program_command"))(
            lambda bed, m=_model, a=_auto: program_model(bed, m, a))


# --- the bootloader update of the two ARM models that get one ---

UPDATE_REPORTS = {29: 19, 32: 64}


def update_transfer(sim):
    """Block reports between the first attach and the start-updater command."""
    events = sim.events()
    before, _ = split_at(events, lambda e: e["event"] == "report" and e["kind"] == "updater_start")
    return block_reports(before)


def bootloader_update(bed, model):
    code_size, block_size, fixture = MODELS[model]
    loader = bed.loader(auto=True, fresh=True)
    bed.firmware.use_fixture(fixture)
    expected = bed.expected(model)
    mark = loader.mark()
    with bed.board(model, "--version", 101) as sim:
        kind, ms, end = wait_result(loader, mark, 120)
        check((kind, ms) == (REBOOT_OK, 1200), "ended with picture %d for %d ms" % (kind, ms))
        bed.rebooted()
        check(loader.find("Bootloader upgrade: 1.01 -> 1.02", mark) is not None,
              "no upgrade line")
        transfer = update_transfer(sim)
        check(len(transfer) == UPDATE_REPORTS[model],
              "update transfer of %d reports" % len(transfer))
        addresses = [e["address"] for e in transfer]
        check(addresses == sorted(addresses), "updater blocks out of order")
        check(sim.wait_event("updater", 1, version_after=102), "the updater did not run")
        check(loader.find(re.compile(r"^Bootloader update: \d+% of estimated 8 seconds$"),
                          mark) is not None, "no wait lines")
        finished = loader.find(re.compile(r"^Bootloader update finished, \d+\.\d seconds$"),
                               mark)
        check(finished is not None, "no finished line")
        check(loader.find(re.compile(r"^Board is: .*, version 1\.02$"), finished) is not None,
              "board not back with 1.02")
        reports = flash_pass_reports(sim, model)
        check([e["address"] for e in reports] == expected.addresses(),
              "flash pass after the update wrote %s" % [e["address"] for e in reports])
        flash = sim.memory("flash")
        for k in expected.blocks:
            a = k * block_size
            check(flash[a:a + block_size] == expected.flash[a:a + block_size],
                  "block %d differs after the update" % k)
    bed.dirty = True  # the hold-off of this run must not reach other cases


case(name="update_model_29")(
    lambda bed: bootloader_update(bed, 29))
case(name="update_model_32")(
    lambda bed: bootloader_update(bed, 32))


@case()
def update_back_with_wrong_version_holds_off(bed):
    code_size, block_size, fixture = MODELS[29]
    loader = bed.loader(auto=True, fresh=True)
    bed.firmware.use_fixture(fixture)
    mark = loader.mark()
    with bed.board(29, "--version", 101, "--fault", "updater-version 101") as sim:
        kind, ms, end = wait_result(loader, mark, 120)
        check(kind == REBOOT_OK, "first operation ended with picture %d" % kind)
        bed.rebooted()
        check(loader.find(re.compile(r"^Board is: .*, version 1\.01$"),
                          loader.find("Bootloader upgrade: 1.01 -> 1.02", mark) or mark)
              is not None, "board not back with 1.01")
        check(flash_pass_reports(sim, 29), "no flash pass after the update")
    # The hold-off of 100 outlives the board: the next operation programs without an update.
    time.sleep(1.3)
    mark = loader.mark()
    with bed.board(29, "--version", 101) as sim:
        kind, ms, end = wait_result(loader, mark, 60)
        check(kind == REBOOT_OK, "second operation ended with picture %d" % kind)
        bed.rebooted()
        check(loader.find("Bootloader upgrade: 1.01 -> 1.02", mark) is None,
              "update tried again during the hold-off")
        check(not [e for e in sim.events("report") if e["kind"] == "updater_start"],
              "start-updater sent during the hold-off")
        check(block_reports(sim.events()), "nothing programmed")
    bed.dirty = True


# --- failure rows ---

def failed_operation(bed, model, faults, auto=True, timeout=60):
    """Programs a board that has `faults` set from the start; returns (loader, sim, kind, ms,
    log mark, end line). The caller closes the board."""
    loader = bed.loader(auto=auto)
    bed.firmware.use_fixture(MODELS[model][2])
    mark = loader.mark()
    args = ["--version", 102]
    for f in faults:
        args += ["--fault", f]
    sim = bed.board(model, *args)
    try:
        kind, ms, end = wait_result(loader, mark, timeout)
    except Exception:
        sim.stop()
        raise
    bed.auto_unknown = True  # automatic mode went off without a line of its own
    if loader.box_visible(PROGRESS_TITLE):
        sim.stop()
        raise Failure("progress dialog left on the screen after picture %d" % kind)
    return loader, sim, kind, ms, mark, end


def check_pass_cut_short(bed, sim, model):
    """The flash pass stopped after a few blocks, all of them the first blocks with data, and
    the board was not rebooted after it."""
    expected = bed.expected(model).addresses()
    taken = [e["address"] for e in flash_pass_reports(sim, model)]
    check(0 < len(taken) < len(expected) and taken == expected[:len(taken)],
          "blocks taken %s of %s" % (taken, expected))
    after_writer = sim.events()
    if model in AVR_MODELS:
        _, after_writer = split_at(after_writer, lambda e: e["event"] == "eeprom_writer")
    check(not [e for e in after_writer if e["event"] == "report" and e["kind"] == "reboot"],
          "rebooted after a failed pass")


@case()
def write_stalled_mid_pass(bed):
    # Reports 1 and 2 are the EEPROM writer and the reboot into it; 6 is the fourth block.
    loader, sim, kind, ms, mark, end = failed_operation(bed, 27, ["stall 6"])
    with sim:
        check((kind, ms) == (DOWNLOAD_ERROR, 4000), "picture %d for %d ms" % (kind, ms))
        check(loader.find("program: write error", mark) is not None, "no write error line")
        check(len(sim.events("stall")) == 1, "stalls: %s" % sim.events("stall"))
        check_pass_cut_short(bed, sim, 27)
        # The board is still there: the loader keeps it open and finds it leave later.
        check(board_gone(loader, sim, end), "the loader did not hold the board")


@case()
def arm_board_refusing_once_is_offered_the_block_again(bed):
    loader, sim, kind, ms, mark, end = failed_operation(bed, 32, ["stall 2"])
    bed.rebooted()
    with sim:
        check((kind, ms) == (REBOOT_OK, 1200), "picture %d for %d ms" % (kind, ms))
        check(len(sim.events("stall")) == 1, "stalls: %s" % sim.events("stall"))
        check_programmed(sim, bed.expected(32), 32, rebooted=True)


@case()
def board_vanishing_mid_pass(bed):
    loader, sim, kind, ms, mark, end = failed_operation(bed, 25, ["vanish 6"])
    with sim:
        check((kind, ms) == (DOWNLOAD_ERROR, 4000), "picture %d for %d ms" % (kind, ms))
        check(loader.find("program: write error", mark) is not None, "no write error line")
        check(sim.events("fault"), "the board did not vanish")
        check_pass_cut_short(bed, sim, 25)
        # The operation closes the board itself when its online test already finds it gone.
        # The kernel may remove the vanished device a moment after the failed write, so that
        # test can still find it; polling must then notice it gone at its next tick.
        time.sleep(1.0)
        failed = loader.find("program: write error", mark)
        still_there = loader.find("HID/linux: HidD_GetPreparsedData ok, device still online :-)",
                                  failed)
        went_offline = loader.find("Device went offline", mark)
        if still_there is None:
            check(went_offline is None, "device was left open")
        else:
            check(went_offline is not None, "polling never noticed the vanished board")


def reboot_ignored(bed, model, step_line):
    loader, sim, kind, ms, mark, end = failed_operation(bed, model, ["ignore-reboot on"])
    with sim:
        check((kind, ms) == (REBOOT_FAILED, 4000), "picture %d for %d ms" % (kind, ms))
        check(loader.find(step_line, mark) is not None, "no %r line" % step_line)
        check(loader.find("offline failed, timeout after 50", mark) is not None,
              "no time-out line")
        check(loader.find("reboot error", mark) is not None, "no reboot error line")
        check(not loader.box_visible(PROGRESS_TITLE), "progress dialog left on the screen")
        check(board_gone(loader, sim, end), "the loader did not keep the board open")


# After the flash pass (state 2), and on the way into the EEPROM writer (state 3), where the
# progress dialog is still up when the reboot fails.
case(name="reboot_ignored_after_the_flash_pass")(
    lambda bed: reboot_ignored(bed, 29, "sending reboot"))
case(name="reboot_into_the_eeprom_writer_ignored")(
    lambda bed: reboot_ignored(bed, 26, "rebooting to eeprom writer"))


@case()
def no_return_from_the_eeprom_writer(bed):
    loader, sim, kind, ms, mark, end = failed_operation(bed, 26, ["writer-hang on"], timeout=90)
    with sim:
        check((kind, ms) == (DOWNLOAD_ERROR, 4000), "picture %d for %d ms" % (kind, ms))
        check(loader.find("timeout waiting for eeprom program", mark) is not None,
              "no time-out line")
        check(sim.events("eeprom_writer"), "the writer did not run")
        check(not flash_pass_reports(sim, 26), "flash written without the board")


@case()
def no_return_from_the_updater(bed):
    loader = bed.loader(auto=True, fresh=True)
    bed.firmware.use_fixture(MODELS[29][2])
    mark = loader.mark()
    with bed.board(29, "--version", 101, "--fault", "updater-hang on") as sim:
        kind, ms, end = wait_result(loader, mark, 240)
        check((kind, ms) == (DOWNLOAD_ERROR, 4000), "picture %d for %d ms" % (kind, ms))
        check(loader.find("timeout waiting for bootloader", mark) is not None,
              "no time-out line")
        waits = [l for l in loader.since(mark) if l.startswith("Bootloader update: ")]
        check(len(waits) == 300, "%d attempts" % len(waits))
    bed.dirty = True


@case()
def incompatible_elf(bed):
    # The ATMEGA32U4 build on an AT90USB646 board.
    loader = bed.loader(auto=True)
    bed.firmware.use_fixture(MODELS[27][2])
    mark = loader.mark()
    with bed.board(26, "--version", 102) as sim:
        check(loader.wait_line("Incompatible file, showing warning dialog", mark, 20),
              "no warning: %s" % loader.since(mark)[-5:])
        check(loader.find("Code size from .elf file = 32256", mark) is not None,
              "no cross-check line")
        check(loader.find("Board is: Kolbix Grove (AT90USB646), version 1.02", mark) is not None,
              "board line missing")
        text = loader.box_text("File Compatibility Error")
        check(text is not None, "no File Compatibility Error box, or no text in it")
        for piece in ('Error: "firmware.hex" is not compiled for this board.',
                      'Compiled for:  "Kolbix Fjord (ATMEGA32U4)"',
                      'This board is:  "Kolbix Grove (AT90USB646)"'):
            check(piece in text, "box text lacks %r: %r" % (piece, text))
        check(loader.answer("File Compatibility Error", "Escape"), "box did not close")
        time.sleep(1.0)
        check(not sim.events("report"), "something was written")
        check(loader.find("begin operation", mark) is None, "an operation began")
        status = loader.status()
        if status is not None:
            check(status["auto"] == "0", "automatic mode still on")
        board_gone(loader, sim, mark)
    bed.auto_unknown = True


def too_large_image():
    """Model 27 (32256 bytes): a vector table, and one byte at 0x7E00 beyond the chip."""
    return hex_text({0: bytes(range(64)), 0x1000: b"\x55" * 200, 0x7E00: b"\xAA"})


@case()
def file_too_large_cancel_and_ok(bed):
    loader = bed.loader(auto=False)
    bed.firmware.use_hex(too_large_image())
    expected = bed.expected(27)
    mark = loader.mark()
    with bed.board(27, "--version", 102) as sim:
        check(loader.wait_line("Device came online, code_size = 32256", mark, 20), "no board")
        loader.click("program")
        check(loader.wait_line("file contains data beyond chip capacity", mark, 20),
              "no warning line")
        check(loader.answer("File Too Large", "Escape"), "no File Too Large box")
        time.sleep(1.0)
        check(not sim.events("report"), "Cancel wrote something")
        check(loader.find("begin operation", mark) is None, "Cancel began an operation")
        mark = loader.mark()
        loader.click("program")
        check(loader.answer("File Too Large", "Return"), "no File Too Large box the second time")
        check(loader.wait_line("user accepted file too large!", mark, 10), "OK not taken")
        kind, ms, end = wait_result(loader, mark)
        check((kind, ms) == (DOWNLOAD_COMPLETE, 1500), "picture %d for %d ms" % (kind, ms))
        check_programmed(sim, expected, 27, rebooted=False)
        check(board_gone(loader, sim, end), "board not held")


@case()
def back_in_500_ms_disables_automatic_mode(bed):
    loader = bed.loader(auto=True)
    bed.firmware.use_fixture(MODELS[29][2])
    mark = loader.mark()
    with bed.board(29, "--version", 102, "--fault", "back-to-bootloader 500") as sim:
        kind, ms, end = wait_result(loader, mark)
        check(kind == REBOOT_OK, "first operation ended with picture %d" % kind)
        check(loader.wait_line("reboot too soon timer still running, oh no!", end, 10),
              "the safety rule did not fire: %s" % loader.since(end)[-5:])
        check(loader.answer("Auto Mode Disabled"), "no Auto Mode Disabled box")
        time.sleep(1.0)
        reboots = [e for e in sim.events("report") if e["kind"] == "reboot"]
        check(len(reboots) == 1, "programmed again: %d reboots" % len(reboots))
        check(len(sim.events("attach")) >= 2, "board not back")
        status = loader.status()
        if status is not None:
            check(status["auto"] == "0", "automatic mode still on")
        board_gone(loader, sim, end)
    bed.auto_unknown = True


@case()
def back_in_1500_ms_is_programmed_again(bed):
    loader = bed.loader(auto=True)
    bed.firmware.use_fixture(MODELS[29][2])
    expected = bed.expected(29)
    mark = loader.mark()
    with bed.board(29, "--version", 102, "--fault", "back-to-bootloader 1500") as sim:
        kind, ms, end = wait_result(loader, mark)
        check(kind == REBOOT_OK, "first operation ended with picture %d" % kind)
        kind, ms, end = wait_result(loader, end + 1)
        check(kind == REBOOT_OK, "second operation ended with picture %d" % kind)
        sim.ctl("fault", "back-to-bootloader", "off")
        bed.rebooted()
        check(loader.find("reboot too soon timer still running, oh no!", mark) is None,
              "the safety rule fired")
        passes = [e for e in sim.events() if e["event"] == "report" and e["kind"] == "reboot"]
        check(len(passes) >= 2, "%d reboots" % len(passes))
        check_flash(sim, expected, 29)


# --- the file on disk during an operation ---

@case()
def file_changed_during_an_operation_is_read_afterwards(bed):
    loader = bed.loader(auto=True)
    # The mark must come after the loader has noticed this swap, or its "file changed" would
    # pass for the one of the change made during the operation.
    loader.load_fixture(bed.firmware, MODELS[28][2])
    expected = bed.expected(28)
    mark = loader.mark()
    # Each report held 150 ms: the pass of 8 blocks plus the writer pass lasts over a second.
    with bed.board(28, "--version", 102, "--fault", "delay 150") as sim:
        check(loader.wait_line("begin operation", mark, 20), "no operation")
        check(loader.wait_line(re.compile(r"^flash, block=\d+"), mark, 30), "no flash pass")
        check(loader.box_visible(PROGRESS_TITLE), "no progress dialog during the pass")
        bed.firmware.use_hex(hex_text({0: b"\x12" * 256}), elf=fixture_path(MODELS[28][2],
                                                                            ".elf"))
        kind, ms, end = wait_result(loader, mark)
        bed.rebooted()
        check(kind == REBOOT_OK, "operation ended with picture %d" % kind)
        # Noticed at the first poll tick after the end, which may come after the result line.
        changed = loader.wait_line("file changed", mark, 10)
        check(changed is not None and changed > end, "file read during the operation")
        check(loader.wait_line(re.compile(r'^File "firmware.hex". 256 bytes, '), changed, 5),
              "the changed file was not read: %s" % loader.since(changed))
        check_flash(sim, expected, 28)


@case()
def file_touched_while_idle_is_read_again_and_starts_nothing(bed):
    # A loader of its own, started with a file this case names, whatever earlier cases left.
    bed.firmware.use_fixture("avr-atmega32u4")
    loader = bed.loader(auto=True, fresh=True)
    check(loader.find(re.compile(r'^File "firmware.hex". 1962 bytes, \d+% used$')) is not None,
          "remembered file not read at start: %s" % loader.lines()[:4])
    mark = loader.mark()
    bed.firmware.use_hex(hex_text({0: b"\x0C\x94" * 128}))
    check(loader.wait_line("file changed", mark, 10), "change not noticed")
    check(loader.wait_line(re.compile(r'^File "firmware.hex". 256 bytes, \d+% used$'), mark, 5),
          "status line not renewed: %s" % loader.since(mark))
    mark = loader.mark()
    bed.firmware.touch()
    check(loader.wait_line("file changed", mark, 10), "touch not noticed")
    time.sleep(1.0)
    check(loader.find("begin operation", mark) is None, "a file change began an operation")
    check(loader.since(mark).count("file changed") == 1, "read more than once per change")
    loader.load_fixture(bed.firmware, "avr-atmega32u4")


# --- latency from a board entering its bootloader to the first report ---

def latencies(bed, rounds):
    loader = bed.loader(auto=True, fresh=True)
    bed.firmware.use_fixture(MODELS[32][2])
    figures = []
    for _ in range(rounds):
        mark = loader.mark()
        with bed.board(32, "--version", 102) as sim:
            figure = node_to_first_report(sim)
            check(figure is not None, "no node or no report")
            figures.append(figure)
            kind, ms, end = wait_result(loader, mark)
            check(kind == REBOOT_OK, "ended with picture %d" % kind)
            bed.rebooted()
        time.sleep(max(0.0, bed.last_reboot + 1.3 - time.monotonic()))
    return figures


@case()
def attach_to_first_write_latency(bed):
    # Both ways the board must be programmed; the figures go to the output and the results
    # folder, not into a pass/fail threshold.
    with_trigger = latencies(bed, 4)
    # With udev's control socket present the device layer listens for udevd's messages,
    # which nobody sends in the guest: the loader is left with its 250 ms poll alone.
    os.makedirs("/run/udev", exist_ok=True)
    open("/run/udev/control", "w").close()
    try:
        polled = latencies(bed, 4)
    finally:
        os.unlink("/run/udev/control")
    line = ("latency hidraw node -> first report (ms): hot-plug trigger median %.1f [%s]; "
            "poll only median %.1f [%s]" % (
                statistics.median(with_trigger), ", ".join("%.1f" % x for x in with_trigger),
                statistics.median(polled), ", ".join("%.1f" % x for x in polled)))
    print("  " + line)
    out = os.environ.get("KOLBIX_VM_RESULTS")
    if out:
        with open(os.path.join(out, "latency.txt"), "w") as f:
            f.write(line + "\n")
    bed.dirty = True


# --- the poll goes on while a box that a poll step opened is open ---

@case()
def board_unplugged_while_file_too_large_is_open(bed):
    """In automatic mode the poll step that finds the board puts up File Too Large, and the
    board is unplugged before OK. The ticks inside the box see it go, so OK starts nothing: no
    write to a vanished board, no failure, automatic mode stays on. Hot-plug notifications are
    off, so the box surely comes from a poll tick."""
    bed.firmware.use_hex(too_large_image())
    os.makedirs("/run/udev", exist_ok=True)
    open("/run/udev/control", "w").close()
    try:
        loader = bed.loader(auto=True, fresh=True)
    finally:
        os.unlink("/run/udev/control")
    bed.dirty = True  # the next case wants a loader with hot-plug notifications
    # Swapped in before the start: the file read at start is this one, and no change is due.
    check(loader.find(re.compile(r'^File "firmware.hex". 265 bytes, \d+% used$')) is not None,
          "the too large file not read at start: %s" % loader.lines()[:6])
    mark = loader.mark()
    with bed.board(27, "--version", 102) as sim:
        check(loader.wait_line("file contains data beyond chip capacity", mark, 20),
              "no warning: %s" % loader.since(mark)[-5:])
        check(loader.box("File Too Large"), "no File Too Large box")
        sim.stop()
        offline = loader.wait_line("Device went offline", mark, 10)
        answered = loader.answer("File Too Large", "Return")
        check(offline is not None, "the board's leaving went unnoticed while the box was open")
        check(answered, "the box did not close")
        check(loader.wait_line("operation not started: the board or the file changed while "
                               "the dialog was open", mark, 10),
              "OK not refused: %s" % loader.since(mark)[-6:])
        time.sleep(1.0)
        for line in ("begin operation", "program: write error"):
            check(loader.find(line, mark) is None, "%r after OK" % line)
        check(loader.find(RESULT, mark) is None, "an operation ended: %s" % loader.since(mark))
        check(not sim.events("report"), "something was written")
        status = loader.status()
        check(status is not None and status["auto"] == "1", "automatic mode is %s" % status)
    bed.firmware.use_fixture("avr-atmega32u4")


# --- a file chosen in the Open dialog while an automatic-mode board is programmed ---

OPEN_TITLE = "Open HEX File"


@case()
def file_chosen_during_an_operation_is_taken_when_it_ends(bed):
    """The Open dialog is up when a board arrives in automatic mode. It waits up to 30 s for
    the board to come back from the bootloader update (it never does), and the user chooses a
    broken file in that time: the status must name the old file with its own figures until
    the operation has ended, and the chosen file afterwards."""
    bed.firmware.use_fixture(MODELS[29][2])  # before the start: read at start, no change due
    loader = bed.loader(auto=True, fresh=True)
    bed.dirty = True  # the failed update leaves a hold-off behind
    chosen = os.path.join(bed.work, "broken.hex")
    with open(chosen, "w") as f:
        f.write(":10000000garbage\n")
    mark = loader.mark()
    loader.click("open")
    dialog = loader.box(OPEN_TITLE)
    check(dialog, "no Open dialog: %s" % loader.since(mark))
    with bed.board(29, "--version", 101, "--fault", "updater-hang on"):
        check(loader.wait_line(re.compile(r"^Bootloader update: \d+% of estimated 8 seconds$"),
                               mark, 60), "no update wait: %s" % loader.since(mark)[-5:])
        xdotool(bed.display.name, "windowfocus", "--sync", dialog)
        xdotool(bed.display.name, "key", "--window", dialog, "ctrl+l")
        xdotool(bed.display.name, "type", "--window", dialog, chosen)
        xdotool(bed.display.name, "key", "--window", dialog, "Return")
        check(poll(lambda: not loader.box_visible(OPEN_TITLE), 10, 0.1), "dialog still open")
        check(loader.wait_line("chosen file applies when the operation has ended", mark, 10),
              "choice not held: %s" % loader.since(mark)[-5:])
        held = loader.status()
        check(held is not None and (held["file"], held["readable"], held["state"]) ==
              ("firmware.hex", "1", "7"), "status while held: %s" % held)
        kind, ms, end = wait_result(loader, mark, 90)
        check(kind == DOWNLOAD_ERROR, "ended with picture %d" % kind)
        check(loader.wait_line("chosen file applied: " + chosen, end, 10),
              "choice not taken at the end: %s" % loader.since(end)[-5:])
        after = loader.status()
        check(after is not None and (after["dir"], after["file"], after["readable"]) ==
              (bed.work + "/", "broken.hex", "0"), "status afterwards: %s" % after)


# --- one loader per user, and the ways it ends ---

def visible_main_windows(bed):
    found = xdotool(bed.display.name, "search", "--onlyvisible", "--name", "^%s$" % MAIN_TITLE)
    return len(found.split()) if found else 0


@case()
def second_start_with_other_runtime_and_temporary_folders_ends_silently(bed):
    # A terminal sees other folders than the desktop session that started the first loader.
    loader = bed.loader()
    other = tempfile.mkdtemp(prefix="kolbix-second-")
    for folder in ("run", "tmp"):
        os.makedirs(os.path.join(other, folder), mode=0o700)
    log = os.path.join(other, "kolbix.log")
    with_folders = dict(loader.env, XDG_RUNTIME_DIR=os.path.join(other, "run"),
                        TMPDIR=os.path.join(other, "tmp"), KOLBIX_LOG=log)
    without_runtime = {k: v for k, v in with_folders.items() if k != "XDG_RUNTIME_DIR"}
    for name, env in (("other folders", with_folders), ("no runtime folder", without_runtime)):
        try:
            second = subprocess.run([bed.kolbix], env=env, cwd=other, capture_output=True,
                                    timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("%s: the second start is still running a minute later" % name)
        check(second.returncode == 255, "%s: second start ended with %d" % (
            name, second.returncode))
        check(second.stdout == b"" and second.stderr == b"", "%s: second start said %r" % (
            name, (second.stdout + second.stderr)[-300:]))
        check(not os.path.exists(log) or os.path.getsize(log) == 0,
              "%s: the second start logged" % name)
        check(loader.alive(), "the first loader went away")
        check(visible_main_windows(bed) == 1, "%s: %d loader windows" % (
            name, visible_main_windows(bed)))


def settings_of(loader):
    with open(os.path.join(loader.config, "kolbix.conf")) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def ended(loader, timeout=30):
    """The loader's exit status once it has ended; a loader that hangs fails the case."""
    try:
        return loader.proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure("the loader did not end: %s" % loader.lines()[-5:])


def default_signal_actions():
    # A runner started with Ctrl+C ignored hands that on, and the loader keeps an inherited
    # ignore: give the loader the signal's ordinary action.
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.SIG_DFL)


@case()
def signals_end_the_loader_the_way_quit_does(bed):
    default_signal_actions()
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        loader = bed.loader(fresh=True)
        check("pos_x" not in settings_of(loader), "a position saved before the end")
        loader.proc.send_signal(number)
        status = ended(loader)
        check(status == 0, "%s: ended with %d" % (number.name, status))
        settings = settings_of(loader)
        check(settings.get("pos_x") == "100" and settings.get("pos_y") == "100",
              "%s: window position not saved: %s" % (number.name, settings))
        check(settings.get("file") == bed.firmware.name, "%s: settings lost: %s" % (
            number.name, settings))
        bed.stop()


def quit_by_menu(loader):
    """File, then Quit: the menu opens under the pointer, Up takes its last item."""
    xdotool(loader.display.name, "mousemove", "--window", loader.window, 20, 12, "click", "1")
    time.sleep(0.5)  # the menu maps in its own time; a key before it goes to the window
    xdotool(loader.display.name, "key", "Up", "Return")


# Many blocks, each report held by the board: the pass lasts long enough to be cut.
CUT_MODEL = 29
CUT_BLOCKS = 48


FLASH_LINE = re.compile(r"^flash, block=(\d+), bs=\d+, auto=\d$")


def check_block_lines(loader, reports, how):
    """The copy of the log, read once the loader has ended, names every block the board got, in
    order: lines wait in a batch, and the end must write them out. One more line may name the
    block whose report was under way."""
    named = [int(m.group(1)) for m in map(FLASH_LINE.match, loader.lines()) if m]
    written = [e["address"] // MODELS[CUT_MODEL][1] for e in reports]
    check(named[:len(written)] == written and len(named) <= len(written) + 1,
          "%s: the log names blocks %s, the board got %s" % (how, named[-5:], written[-5:]))


def close_mid_pass(bed, how, close):
    loader = bed.loader(auto=False, fresh=True)
    mark = loader.mark()
    bed.firmware.use_hex(hex_text({0: bytes((i * 7 + 3) & 0xFF
                                            for i in range(CUT_BLOCKS * 1024))}))
    check(loader.wait_line("file changed", mark, 10), "new file not read")
    expected = bed.expected(CUT_MODEL)
    code_size = MODELS[CUT_MODEL][0]
    with bed.board(CUT_MODEL, "--version", 102, "--fault", "delay 100") as sim:
        check(loader.wait_line("Device came online, code_size = %d" % code_size, mark, 20),
              "board not seen")
        loader.click("program")
        check(poll(lambda: block_reports(sim.events()), 20, 0.05), "no block written")
        close(loader)
        status = ended(loader)
        check(status == 0, "%s mid-pass: ended with %d" % (how, status))
        first_pass = block_reports(sim.events())
        check(0 < len(first_pass) < len(expected.blocks),
              "%s: %d of %d blocks written before the end" % (
                  how, len(first_pass), len(expected.blocks)))
        check(not [e for e in sim.events("report") if e["kind"] != "block"],
              "%s: a command was sent" % how)
        check("attached=1 mode=bootloader" in sim.ctl("status"), "board left its bootloader")
        check("pos_x" in settings_of(loader), "%s: window position not saved" % how)
        check_block_lines(loader, first_pass, how)
        bed.stop()

        loader = bed.loader(auto=False)
        check(loader.wait_line("Device came online, code_size = %d" % code_size, 0, 20),
              "board not seen by the next start")
        mark = loader.mark()
        loader.click("program")
        kind, ms, end = wait_result(loader, mark, 60)
        check((kind, ms) == (DOWNLOAD_COMPLETE, 1500), "picture %d for %d ms" % (kind, ms))
        again = block_reports(sim.events())[len(first_pass):]
        check([e["address"] for e in again] == expected.addresses(),
              "next start wrote blocks %s" % [e["address"] // 1024 for e in again])
        check_flash(sim, expected, CUT_MODEL)
        check(board_gone(loader, sim, end), "the loader did not notice the board leave")
        quit_by_menu(loader)
        check(ended(loader) == 0, "Quit after the pass: the loader did not end cleanly")
        check_block_lines(loader, again, "a whole pass, then Quit")
    bed.firmware.use_fixture("avr-atmega32u4")
    bed.dirty = True


case(name="quit_mid_pass_then_the_next_start_programs_the_board")(
    lambda bed: close_mid_pass(bed, "Quit", quit_by_menu))
case(name="sigterm_mid_pass_then_the_next_start_programs_the_board")(
    lambda bed: close_mid_pass(bed, "SIGTERM",
                               lambda loader: loader.proc.send_signal(signal.SIGTERM)))


# --- one board, one programmer: the lock on the bootloader's node ---

# Another program that programs boards: it holds the node's lock until its stdin closes.
NODE_HOLDER = """
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
sys.stdin.read()
"""


class NodeHolder:
    def __init__(self, node):
        self.proc = subprocess.Popen([sys.executable, "-c", NODE_HOLDER, node],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        said = self.proc.stdout.readline().strip()
        if said != "held":
            self.release()
            raise Failure("the holder did not get the lock on %s" % node)

    def release(self):
        """Returns once the holder has ended, and with it its lock."""
        stop(self.proc, ask=self.proc.stdin.close)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()


def lock_refusal(node):
    """The errno of an exclusive lock asked for without waiting on a fresh open of the node, or
    0 when it was granted (it is let go at once)."""
    fd = os.open(node, os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return 0
    except OSError as e:
        return e.errno
    finally:
        os.close(fd)


@case()
def board_held_by_another_program_is_left_alone_until_it_lets_go(bed):
    code_size, block_size, fixture = MODELS[29]
    bed.stop()  # the holder has the node before any loader looks at it
    bed.firmware.use_fixture(fixture)
    expected = bed.expected(29)
    with bed.board(29, "--version", 102) as sim:
        node = sim.hidraw()
        check(node is not None, "no hidraw node")
        with NodeHolder(node) as holder:
            loader = bed.loader(auto=True, fresh=True)
            busy = "HID/linux: bootloader %s is in use by another program, left alone" % node
            check(loader.wait_line(busy, 0, 20) is not None,
                  "no busy line: %s" % loader.lines()[-6:])
            time.sleep(1.0)  # poll ticks in automatic mode, each of which must leave it alone
            check(loader.lines().count(busy) == 1, "busy line %d times" %
                  loader.lines().count(busy))
            check(loader.find(re.compile("^Device came online")) is None, "board taken")
            check(not sim.events("report"), "written while held: %s" % sim.events("report")[:2])
            status = loader.status()
            check(status is not None and (status["online"], status["online_count"]) ==
                  ("0", "0"), "status while held: %s" % status)
            check(not loader.box_visible(PERMISSION_TITLE), "permission box for a held board")
            mark = loader.mark()
            holder.release()
        check(loader.wait_line("Device came online, code_size = %d" % code_size, mark, 20),
              "not taken once let go: %s" % loader.since(mark)[-5:])
        kind, ms, end = wait_result(loader, mark)
        check((kind, ms) == (REBOOT_OK, 1200), "ended with picture %d for %d ms" % (kind, ms))
        bed.rebooted()
        check_programmed(sim, expected, 29, rebooted=True)


@case()
def board_held_by_the_loader_is_refused_to_another_program(bed):
    code_size, block_size, fixture = MODELS[29]
    loader = bed.loader(auto=False)
    loader.load_fixture(bed.firmware, fixture)
    expected = bed.expected(29)
    mark = loader.mark()
    # Each report held 50 ms, so that the pass lasts a while.
    with bed.board(29, "--version", 102, "--fault", "delay 50") as sim:
        check(loader.wait_line("Device came online, code_size = %d" % code_size, mark, 20),
              "board not seen")
        node = sim.hidraw()
        check(node is not None, "no hidraw node")
        check(lock_refusal(node) == errno.EWOULDBLOCK, "idle loader: lock %s" %
              lock_refusal(node))
        loader.click("program")
        check(poll(lambda: block_reports(sim.events()), 20, 0.05), "no block written")
        check(lock_refusal(node) == errno.EWOULDBLOCK, "during the pass: lock %s" %
              lock_refusal(node))
        kind, ms, end = wait_result(loader, mark)
        check((kind, ms) == (DOWNLOAD_COMPLETE, 1500), "picture %d for %d ms" % (kind, ms))
        check_programmed(sim, expected, 29, rebooted=False)
        check(lock_refusal(node) == errno.EWOULDBLOCK, "board open after the pass: lock %s" %
              lock_refusal(node))
        bed.stop()
        check(lock_refusal(node) == 0, "still locked once the loader has ended")


# --- running ---

def mark_dirty(bed):
    """The failure hook of a run on `bed`: the next case gets a loader of its own, and the
    log shows what the loader said last."""
    def after_failure(case, error):
        bed.dirty = True
        if bed.current:
            print("  last log lines: %s" % bed.current.lines()[-12:])
    return after_failure


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    kolbix, helper = argv[1], argv[2]
    chosen = CASES.select(*parse_selection(argv[3:]))
    with Display() as display:
        bed = Bed(kolbix, helper, display)
        try:
            return run(chosen, args=(bed,), on_failure=mark_dirty(bed), results="summary.txt")
        finally:
            bed.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
