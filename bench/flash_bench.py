"""kolbix_flash's figures against their limits, inside the test VM (bench/flash_bench.sh starts
it there). Prints tables; it is not a test.

usage: flash_bench.py KOLBIX_FLASH PROGRAM_BENCH_PLAIN KOLBIX [--models 25,27,...|none]
                      [--runs N] [--timing off|on|both] [--latency N] [--starts N]

With --models none --latency 0 it needs no board and runs anywhere: the start and memory
figures of the machine itself, outside the emulated CPU.

- Whole-chip programming, per model and flash timing (off, on): a full image written by the
  plain hidraw loop and by kolbix_flash (--no-reboot, so that one board serves every run), with
  and without KOLBIX_LOG, N runs each, interleaved; both timed from the board's own event log,
  first block report to last, as program_bench times the window. Medians, range in brackets.
- Hidraw node to first report: kolbix_flash waiting for a board, then the window (KOLBIX) in
  automatic mode, in the same boot, each board found by its hot-plug notification, measured the
  same way (program_bench's node_to_first_report); beside them what the first open() of a
  fresh node costs in the kernel.
- Start to "Waiting...": from just before the process is started to its line on stderr, no
  board present, beside the same time for a C++ program that only prints its usage; and the
  peak resident memory (VmHWM) of those runs and of the whole-chip runs."""
import os
import random
import statistics
import subprocess
import sys
import threading
import time

from loaderbed import MODELS, Display, Firmware, Kolbix, Sim, block_reports
from loaderbed import hex_text, node_to_first_report
from program_bench import full_image, latency, pass_figures

WAITING = b"Waiting for a board in its bootloader: press the button on the board\n"
LIMIT_PASS_RATIO = 1.02
LIMIT_LATENCY_MS = 20.0
LIMIT_START_MS = 20.0
LIMIT_RSS_KB = 10 * 1024
WORK = "/tmp/flash-bench"


def fail(message):
    print("flash_bench: " + message, file=sys.stderr)
    sys.exit(1)


class Run:
    """One kolbix_flash process and its peak resident memory (VmHWM)."""

    def __init__(self, flash, args, log=None, stderr=subprocess.DEVNULL, sample=True):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "KOLBIX_LOG")}
        if log:
            env["KOLBIX_LOG"] = log
        self.started = time.monotonic()
        self.proc = subprocess.Popen([flash] + [str(a) for a in args], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=stderr)

        self.peak_kb = 0
        self._sampler = threading.Thread(target=self._sample_peak, daemon=True)
        if sample:
            self._sampler.start()

    # Read from the process itself: a child's ru_maxrss also counts the Python process it was
    # started from.
    def _sample_peak(self):
        path = "/proc/%d/status" % self.proc.pid
        while self.proc.returncode is None:
            try:
                with open(path) as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                return
            # Before its exec the child still shares the Python process's memory.
            if fields.get("Name", "").strip() == "kolbix_flash" and "VmHWM" in fields:
                self.peak_kb = max(self.peak_kb, int(fields["VmHWM"].split()[0]))
            time.sleep(0.1)  # a high-water mark: a late look is as good, and costs less

    def wait(self):
        """(exit code, peak resident KB as last seen)."""
        self.proc.wait()
        if self._sampler.is_alive():
            self._sampler.join()
        return self.proc.returncode, self.peak_kb


def whole_chip(flash, plain, model, timing, runs, serial):
    """{variant: [(pass seconds, peak KB)]} for the plain loop and kolbix_flash with and
    without its log copy."""
    data, text = full_image(model)
    firmware = Firmware(os.path.join(WORK, "fw%d" % model)).use_hex(text)
    args = ["--model", model, "--version", 102, "--program", "none"]
    if timing:
        args += ["--fault", "timing on"]
    figures = {"plain": [], "flash": [], "flash+log": []}
    with Sim("fb%d" % serial, *args) as sim:
        node = sim.hidraw()
        if not node:
            fail("model %d: no hidraw node" % model)
        for _ in range(runs):
            for variant in figures:
                sim.ctl("erase")
                first = len(sim.events())
                if variant == "plain":
                    r = subprocess.run([plain, node, str(model), firmware.hex],
                                       capture_output=True, text=True, timeout=900)
                    if r.returncode != 0:
                        fail("plain loop on model %d: %s %s" % (model, r.stdout, r.stderr))
                    peak = 0
                else:
                    log = os.path.join(WORK, "log%d" % model) if variant == "flash+log" else None
                    code, peak = Run(flash, ["--no-reboot", "--timeout", 60, firmware.hex],
                                     log).wait()
                    if code != 0:
                        fail("kolbix_flash on model %d ended with %d" % (model, code))
                    if sim.memory("flash")[:len(data)] != data:
                        fail("model %d: the board does not hold the image" % model)
                seconds = pass_figures(block_reports(sim.events()[first:]), model, timing)[1]
                figures[variant].append((seconds, peak))
    return figures


def flash_latency(flash, rounds):
    """Node-to-first-report times of kolbix_flash, started before each board arrives."""
    firmware = Firmware(os.path.join(WORK, "small")).use_hex(hex_text({0: bytes(range(256)) * 4}))
    figures = []
    for i in range(rounds):
        run = Run(flash, ["--timeout", 60, firmware.hex], stderr=subprocess.PIPE, sample=False)
        said = b""
        while not said.endswith(WAITING):
            chunk = os.read(run.proc.stderr.fileno(), 4096)
            if not chunk:
                fail("kolbix_flash ended before it waited: %r" % said)
            said += chunk
        with Sim("fl%d" % i, "--model", 32, "--version", 102, "--program", "none") as sim:
            figure = node_to_first_report(sim)
            code, _ = run.wait()
            if figure is None or code != 0:
                fail("latency round %d: exit code %d, figure %s" % (i, code, figure))
            figures.append(figure)
        run.proc.stderr.close()
    return figures


def first_open(rounds):
    """ms that the first open() of a fresh board's hidraw node takes, nobody else holding it:
    the kernel's part of every node-to-first-report figure (usbhid's open waits 50 ms for
    reports queued before it)."""
    figures = []
    for i in range(rounds):
        with Sim("fo%d" % i, "--model", 32, "--version", 102, "--program", "none") as sim:
            node = sim.hidraw()
            if not node:
                fail("no hidraw node for the open figure")
            started = time.monotonic()
            fd = os.open(node, os.O_RDWR)
            figures.append((time.monotonic() - started) * 1000)
            os.close(fd)
    return figures


def starts(flash, rounds):
    """[(ms to the waiting line, peak KB)], no board present."""
    firmware = Firmware(os.path.join(WORK, "small")).use_hex(hex_text({0: bytes(range(256)) * 4}))
    out = []
    for _ in range(rounds):
        run = Run(flash, ["--timeout", 0.2, firmware.hex], stderr=subprocess.PIPE)
        said = b""
        while not said.startswith(WAITING):
            chunk = os.read(run.proc.stderr.fileno(), 4096)
            if not chunk:
                fail("no waiting line: %r" % said)
            said += chunk
        ms = (time.monotonic() - run.started) * 1000
        run.proc.stderr.read()
        run.proc.stderr.close()
        code, peak = run.wait()
        if code != 3:
            fail("a run without a board ended with %d" % code)
        out.append((ms, peak))
    return out


def start_floor(plain, rounds):
    """ms from the start of program_bench_plain without arguments to its usage line on stderr:
    what starting any small C++ program costs here."""
    out = []
    for _ in range(rounds):
        started = time.monotonic()
        proc = subprocess.Popen([plain], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        os.read(proc.stderr.fileno(), 4096)
        out.append((time.monotonic() - started) * 1000)
        proc.communicate()
    return out


def median_range(values, form="%.3f"):
    return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values),
                                                       max(values))


def verdict(value, limit):
    return "ok" if value <= limit else "OVER"


def print_whole_chip(rows):
    print("whole chip, first to last block report; ratio = kolbix_flash / plain loop, limit %.2f"
          % LIMIT_PASS_RATIO)
    print("%-5s %-6s %-26s %-26s %-26s %-22s %-22s %s" % (
        "model", "timing", "plain_s", "flash_s", "flash+log_s", "flash/plain", "flash+log/plain",
        "verdict (no log, log)"))
    for model, timing, figures in rows:
        seconds = {v: [s for s, _ in figures[v]] for v in figures}
        ratios = {v: [f / p for f, p in zip(seconds[v], seconds["plain"]) if p > 0]
                  for v in ("flash", "flash+log")}
        print("%-5d %-6s %-26s %-26s %-26s %-22s %-22s %s %s" % (
            model, "on" if timing else "off", median_range(seconds["plain"]),
            median_range(seconds["flash"]), median_range(seconds["flash+log"]),
            median_range(ratios["flash"]), median_range(ratios["flash+log"]),
            verdict(statistics.median(ratios["flash"]), LIMIT_PASS_RATIO),
            verdict(statistics.median(ratios["flash+log"]), LIMIT_PASS_RATIO)), flush=True)


def window_latency(kolbix, rounds):
    firmware = Firmware(os.path.join(WORK, "window"))
    firmware.use_hex(hex_text({0: b"\x00" * 16}))
    with Display() as display, Kolbix(kolbix, display, firmware=firmware) as loader:
        if loader.wait_line("initialized, showing main window", 0, 60) is None:
            fail("kolbix did not start")
        return latency(loader, firmware, rounds, 0)


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    flash, plain, kolbix = argv[1:4]
    models, runs, rounds, start_rounds, timings = list(MODELS), 3, 7, 15, (False, True)
    rest = argv[4:]
    while rest:
        if len(rest) > 1 and rest[0] in ("--models", "--runs", "--latency", "--starts",
                                         "--timing"):
            if rest[0] == "--timing":
                timings = {"off": (False,), "on": (True,), "both": (False, True)}[rest[1]]
            elif rest[0] == "--models":
                models = [int(m) for m in rest[1].split(",")] if rest[1] != "none" else []
            elif rest[0] == "--runs":
                runs = int(rest[1])
            elif rest[0] == "--latency":
                rounds = int(rest[1])
            else:
                start_rounds = int(rest[1])
            rest = rest[2:]
        else:
            print(__doc__)
            return 2
    os.makedirs(WORK, exist_ok=True)
    random.seed(0)
    started = starts(flash, start_rounds) if start_rounds else []
    rows, serial = [], 0
    for model in models:
        for timing in timings:
            serial += 1
            rows.append((model, timing, whole_chip(flash, plain, model, timing, runs, serial)))
    if rows:
        print_whole_chip(rows)
    peaks = [peak for _, _, f in rows for v in ("flash", "flash+log") for _, peak in f[v]]
    if started:
        ms = [m for m, _ in started]
        print("start to \"Waiting...\": median %.1f ms, max %.1f ms (%d runs), limit %.0f ms: %s"
              % (statistics.median(ms), max(ms), len(ms), LIMIT_START_MS,
                 verdict(statistics.median(ms), LIMIT_START_MS)))
        floor = start_floor(plain, start_rounds)
        print("  beside it, a C++ program that only prints its usage: median %.1f ms" %
              statistics.median(floor))
        print("peak resident memory while waiting: max %d KB" % max(p for _, p in started))
        peaks += [p for _, p in started]
    if peaks:
        print("peak resident memory: max %d KB, limit %d KB: %s" % (
            max(peaks), LIMIT_RSS_KB, verdict(max(peaks), LIMIT_RSS_KB)))
    if rounds:
        opens = first_open(rounds)
        print("first open() of a fresh hidraw node: median %.1f ms, max %.1f ms" % (
            statistics.median(opens), max(opens)), flush=True)
        for name, figures in (("kolbix_flash", flash_latency(flash, rounds)),
                              ("the window", window_latency(kolbix, rounds))):
            print("hidraw node to first report, %s (hot-plug): median %.1f ms, max %.1f ms "
                  "(%s), limit %.0f ms: %s" % (
                      name, statistics.median(figures), max(figures),
                      ", ".join("%.1f" % f for f in figures), LIMIT_LATENCY_MS,
                      verdict(statistics.median(figures), LIMIT_LATENCY_MS)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
