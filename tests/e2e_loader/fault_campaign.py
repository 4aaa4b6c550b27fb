"""A seeded fault campaign against the real loader in automatic mode: each run programs a fresh
simulated board of a model with one fault at one point of the pass, checks how the operation
ended, then plugs the same board in again without the fault and checks that the loader
programs it byte for byte.

usage: fault_campaign.py KOLBIX E2E_EXPECTED_FLASH [--seed S] [--runs N] [--only K]...
                         [--skip K]... [--list]

Run K's model, fault and point come from the seed and K alone, so `--seed S --only K` replays
one run of a longer campaign; --list prints the runs' parameters without running them (it
needs no VM). Prints one line per run and closing figures."""
import argparse
import collections
import os
import random
import re
import signal
import sys
import tempfile
import time
import traceback

from caserunner import Failure, check
from e2e_loader import (DOWNLOAD_ERROR, PROGRESS_TITLE, REBOOT_FAILED, REBOOT_OK, Bed,
                        wait_result)
from loaderbed import (AVR_MODELS, MODELS, REPORT_LENGTH, Display, ExpectedFlash,
                       block_reports, first_difference, fixture_path, poll)

FAULTS = ("vanish", "stall", "delay", "ignore-reboot", "back-too-soon")
# Longer than any one run can take when the loader behaves: the slowest ending, the EEPROM
# writer's 100 attempts, is over in a few seconds even under TCG.
RUN_LIMIT_S = 240
# A single write is not timed by the loader; the kernel gives up on one after about 5 s.
DELAY_MS = (2600, 3600)
# Back as a bootloader this long after the reboot: well inside the loader's one second.
TOO_SOON_MS = (0, 300)
OFFLINE = re.compile(r"^offline, waited \d+$")


class Hung(Exception):
    pass


def report_sequence(expected, model):
    """What the loader writes to a fresh board in automatic mode, in order: the EEPROM writer's
    blocks and the reboot into it (AVR models), the flash blocks, the final reboot."""
    seq = []
    if model in AVR_MODELS and expected.writer_blocks:
        seq += [("writer", k) for k in expected.writer_blocks] + [("reboot", "writer")]
    seq += [("flash", k) for k in expected.blocks] + [("reboot", "final")]
    return seq


class Plan:
    """One run: model, fault, point, drawn from (seed, index) alone."""

    def __init__(self, seed, index, sequences):
        rng = random.Random("%s:%d" % (seed, index))
        self.index = index
        self.model = rng.choice(sorted(MODELS))
        self.fault = rng.choice(FAULTS)
        seq = sequences[self.model]
        self.report = rng.randint(1, len(seq))  # the write report the fault hits
        self.delay_ms = rng.randint(*DELAY_MS)
        self.back_ms = rng.randint(*TOO_SOON_MS)
        if self.fault == "ignore-reboot":
            # The first reboot command from the drawn report on is the one ignored.
            self.report = next(n for n in range(self.report, len(seq) + 1)
                               if seq[n - 1][0] == "reboot")
        self.target = seq[self.report - 1] if self.fault != "back-too-soon" else None

    def sim_faults(self):
        n = self.report
        return {
            "vanish": ["vanish %d" % n],
            "stall": ["stall %d" % n],
            "delay": ["at %d delay %d" % (n, self.delay_ms), "at %d delay 0" % (n + 1)],
            "ignore-reboot": ["at %d ignore-reboot on" % n],
            "back-too-soon": ["back-to-bootloader %d" % self.back_ms],
        }[self.fault]

    def describe(self):
        if self.fault == "back-too-soon":
            where = "back after %d ms" % self.back_ms
        else:
            where = "report %d (%s %s)" % (self.report, *self.target)
            if self.fault == "delay":
                where += " held %d ms" % self.delay_ms
        return "run %d: model %d, %s at %s" % (self.index, self.model, self.fault, where)

    def ending(self):
        """(picture, its time, the log line that tells why, automatic mode afterwards, whether
        the loader then holds the board open)."""
        what, which = self.target or ("reboot", "final")
        arm = self.model not in AVR_MODELS
        if self.fault == "vanish":
            if what != "reboot":
                return DOWNLOAD_ERROR, 4000, "program: write error", False, False
            if which == "writer":
                return DOWNLOAD_ERROR, 4000, "timeout waiting for eeprom program", False, False
            return REBOOT_OK, 1200, OFFLINE, True, False  # gone as if it had rebooted
        if self.fault == "stall":
            if arm:  # offered again within the ARM retry time
                return REBOOT_OK, 1200, OFFLINE, True, False
            if what != "reboot":
                return DOWNLOAD_ERROR, 4000, "program: write error", False, True
            return REBOOT_FAILED, 4000, "reboot error", False, True
        if self.fault == "ignore-reboot":
            return REBOOT_FAILED, 4000, "reboot error", False, True
        if self.fault == "back-too-soon":
            return REBOOT_OK, 1200, "reboot too soon timer still running, oh no!", False, True
        return REBOOT_OK, 1200, OFFLINE, True, False  # delay: slow, but taken


def pass_after(events, start):
    """The block reports of the last flash pass among events[start:]."""
    events = events[start:]
    for i in range(len(events) - 1, -1, -1):
        if events[i]["event"] == "eeprom_writer":
            return block_reports(events[i + 1:])
    return block_reports(events)


def check_board(sim, expected, model, since):
    """The pass from event `since` on wrote exactly the blocks with data, in the model's report
    length, then the reboot; the flash holds the image byte for byte (and the EEPROM the ELF
    file's bytes)."""
    events = sim.events()
    check(not [e for e in events[since:] if e["event"] == "bad_report"], "refused reports")
    reports = pass_after(events, since)
    block_size = MODELS[model][1]
    check([e["address"] for e in reports] == expected.addresses(),
          "blocks written %s, blocks with data %s" % (
              [e["address"] // block_size for e in reports], expected.blocks))
    check({e["length"] for e in reports} == {REPORT_LENGTH[block_size]}, "report lengths")
    flash = sim.memory("flash")
    at = first_difference(flash, expected.flash)
    check(at is None, "flash differs from the image at 0x%X" % (at or 0))
    last = [e for e in events[since:] if e["event"] == "report"][-1]
    check(last["kind"] == "reboot", "no reboot after the pass")
    if model in AVR_MODELS:
        with open(fixture_path(MODELS[model][2], ".eeprom.bin"), "rb") as f:
            wanted = f.read()
        check(sim.memory("eeprom")[:len(wanted)] == wanted, "EEPROM differs from the ELF file")


def check_fault_happened(plan, sim):
    events = sim.events()
    if plan.fault == "vanish":
        check(sim.events("fault"), "the board did not vanish")
    elif plan.fault == "stall":
        check(len(sim.events("stall")) == 1, "stalls: %s" % sim.events("stall"))
    elif plan.fault == "ignore-reboot":
        check([e for e in events if e["event"] == "fault" and e["fault"] == "ignore-reboot"],
              "no reboot command was ignored")
    elif plan.fault == "delay":
        reports = [e for e in events if e["event"] == "report"]
        held = [b for a, b in zip(events, events[1:])
                if b in reports and b["n"] == plan.report and b["t_ms"] - a["t_ms"] >=
                plan.delay_ms]
        check(held, "report %d was not held %d ms" % (plan.report, plan.delay_ms))
    elif plan.fault == "back-too-soon":
        check(len(sim.events("attach")) >= 2, "the board did not come back")


def idle_status(loader, online):
    """The status report once the loader is idle and holds the board as expected (a vanished
    board may still be found by the test right after the failed write, so polling ends it)."""
    def settled():
        s = loader.status()
        return s if s and s.get("state") == "0" and s.get("online") == online else None
    return poll(settled, 15, 0.2)


def check_ending(plan, bed, loader, sim, mark):
    picture, ms, line, auto, held = plan.ending()
    kind, got_ms, end = wait_result(loader, mark, 120)
    check((kind, got_ms) == (picture, ms), "ended with picture %d for %d ms, not %d for %d" % (
        kind, got_ms, picture, ms))
    if kind == REBOOT_OK:
        bed.rebooted()
    if plan.fault == "back-too-soon":
        check(loader.wait_line(line, end, 20) is not None, "the safety rule did not fire")
        check(loader.answer("Auto Mode Disabled"), "no Auto Mode Disabled box")
    else:
        check(loader.find(line, mark) is not None, "no %r line" % getattr(line, "pattern", line))
    if plan.fault == "ignore-reboot":
        step = "rebooting to eeprom writer" if plan.target[1] == "writer" else "sending reboot"
        check(loader.find(step, mark) is not None, "no %r line" % step)
        check(loader.find("offline failed, timeout after 50", mark) is not None,
              "no time-out line")
    check(not loader.box_visible(PROGRESS_TITLE), "progress dialog left on the screen")
    check_fault_happened(plan, sim)
    status = idle_status(loader, "1" if held else "0")
    check(status is not None, "the loader %s the board: %s" % (
        "does not hold" if held else "still holds", loader.status()))
    check(status.get("auto") == ("1" if auto else "0"), "automatic mode %s afterwards" %
          status.get("auto"))
    check(loader.find("begin operation", end) is None, "another operation began")
    return kind


def unplug_and_wait(loader, sim):
    """The board off USB and the loader holding no device."""
    sim.ctl("unplug")
    check(idle_status(loader, "0") is not None,
          "the loader still holds a board that left: %s" % loader.status())


def one_run(plan, bed, expected):
    model = plan.model
    loader = bed.loader(auto=True)
    if bed.current_fixture != MODELS[model][2]:
        loader.load_fixture(bed.firmware, MODELS[model][2])
        bed.current_fixture = MODELS[model][2]
    mark = loader.mark()
    args = ["--version", 102]
    for setting in plan.sim_faults():
        args += ["--fault", setting]
    with bed.board(model, *args) as sim:
        kind = check_ending(plan, bed, loader, sim, mark)
        if kind == REBOOT_OK and plan.fault != "vanish":
            check_board(sim, expected[model], model, 0)
        bed.auto_unknown = True
        sim.ctl("fault", "clear")
        unplug_and_wait(loader, sim)
        # The next plug-in of the same board, as a user would after a failure.
        loader = bed.loader(auto=True)
        mark = loader.mark()
        since = len(sim.events())
        check(sim.ctl("plug").startswith("ok"), "the board could not be plugged in again")
        kind, ms, end = wait_result(loader, mark, 120)
        check((kind, ms) == (REBOOT_OK, 1200), "the next plug-in ended with picture %d" % kind)
        bed.rebooted()
        check_board(sim, expected[model], model, since)


def on_alarm(signum, frame):
    raise Hung("run took over %d s" % RUN_LIMIT_S)


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("kolbix")
    parser.add_argument("helper")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--only", type=int, action="append", default=[])
    parser.add_argument("--skip", type=int, action="append", default=[])
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args(argv[1:])
    indexes = args.only or [k for k in range(args.runs) if k not in args.skip]
    if args.list:
        work = tempfile.mkdtemp(prefix="fault-campaign-")
        expected = {m: ExpectedFlash(args.helper, fixture_path(MODELS[m][2], ".hex"), m, work)
                    for m in MODELS}
        for k in indexes:
            plan = Plan(args.seed, k, {m: report_sequence(expected[m], m) for m in MODELS})
            print("%s, ending %s" % (plan.describe(), plan.ending()[:2]))
        return 0
    signal.signal(signal.SIGALRM, on_alarm)
    counts = collections.Counter()
    failures = []
    start = time.monotonic()
    print("fault campaign: seed %s, runs %s" % (args.seed, indexes if args.only else args.runs),
          flush=True)
    with Display() as display:
        bed = Bed(args.kolbix, args.helper, display)
        bed.current_fixture = "avr-atmega32u4"
        expected = {m: bed.expected(m, fixture_path(MODELS[m][2], ".hex")) for m in MODELS}
        sequences = {m: report_sequence(expected[m], m) for m in MODELS}
        try:
            for k in indexes:
                plan = Plan(args.seed, k, sequences)
                began = time.monotonic()
                signal.alarm(RUN_LIMIT_S)
                try:
                    one_run(plan, bed, expected)
                    outcome = "PASS"
                except Exception as e:  # a run that breaks is a failed run, the campaign goes on
                    outcome = "HANG" if isinstance(e, Hung) else "FAIL"
                    bed.dirty = True
                    failures.append("%s %s: %s" % (outcome, plan.describe(), e))
                    if not isinstance(e, (Failure, Hung)):
                        traceback.print_exc()
                    if bed.current:
                        print("  last log lines: %s" % bed.current.lines()[-12:])
                finally:
                    signal.alarm(0)
                counts[(plan.fault, plan.model, outcome)] += 1
                print("%s %s, ending %s (%.1f s)" % (outcome, plan.describe(),
                                                     plan.ending()[:2], time.monotonic() - began),
                      flush=True)
        finally:
            bed.stop()
    print_figures(counts, failures, time.monotonic() - start)
    return 0 if not failures and counts else 1


def print_figures(counts, failures, seconds):
    runs = sum(counts.values())
    print("figures: %d runs in %.0f s" % (runs, seconds))
    for fault in FAULTS:
        per_model = collections.Counter()
        outcomes = collections.Counter()
        for (f, model, outcome), n in counts.items():
            if f == fault:
                per_model[model] += n
                outcomes[outcome] += n
        print("  %-14s %3d runs; models %s; %s" % (
            fault, sum(per_model.values()),
            " ".join("%d:%d" % (m, per_model[m]) for m in sorted(per_model)),
            " ".join("%s %d" % (o, outcomes[o]) for o in sorted(outcomes))))
    for line in failures:
        print("  " + line)
    out = os.environ.get("KOLBIX_VM_RESULTS")
    if out:
        with open(os.path.join(out, "campaign.txt"), "w") as f:
            f.write("%d runs, %d failed\n" % (runs, len(failures)) + "\n".join(failures) + "\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
