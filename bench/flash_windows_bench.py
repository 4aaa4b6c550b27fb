"""kolbix_flash.exe's figures under Wine against their limits, inside the test VM
(bench/flash_windows_bench.sh starts it there, with Wine set up by tests/vm/wine-guest.sh).
Prints tables; it is not a test.

usage: flash_windows_bench.py KOLBIX_FLASH_EXE PLAIN_EXE MINIMAL_EXE [--models 27,30]
                              [--runs N] [--starts N]

- Whole-chip programming with the board's flash timing on: a full image written by a plain
  WriteFile loop (program_bench_plain_windows.exe) and by kolbix_flash.exe (--no-reboot, so
  one board serves every run), both under Wine on the same board, interleaved, timed from the
  board's own event log, first block report to last. Medians, range in brackets.
- Start to "Waiting...": from just before the process is started to its line on stderr, no
  board present, beside the same time for a MinGW program that only prints a line."""
import os
import statistics
import subprocess
import sys
import time

from loaderbed import MODELS, Firmware, Sim, block_reports
from program_bench import full_image, pass_figures

WAITING = b"Waiting for a board in its bootloader: press the button on the board"
LIMIT_PASS_RATIO = 1.05
LIMIT_START_RATIO = 2.0
WORK = "/tmp/flash-windows-bench"


def fail(message):
    print("flash_windows_bench: " + message, file=sys.stderr)
    sys.exit(1)


def wine(exe, *args, **kwargs):
    return ["wine", exe] + [str(a) for a in args]


def whole_chip(flash, plain, model, runs):
    data, text = full_image(model)
    firmware = Firmware(os.path.join(WORK, "fw%d" % model)).use_hex(text)
    figures = {"plain": [], "flash": []}
    with Sim("wb%d" % model, "--model", model, "--version", 102, "--program", "none",
             "--fault", "timing on") as sim:
        if not sim.hidraw():
            fail("model %d: no hidraw node" % model)
        for _ in range(runs):
            for variant in figures:
                sim.ctl("erase")
                first = len(sim.events())
                if variant == "plain":
                    command = wine(plain, model, firmware.hex)
                else:
                    command = wine(flash, "--no-reboot", "--timeout", 60, firmware.hex)
                r = subprocess.run(command, capture_output=True, text=True, timeout=900)
                if r.returncode != 0:
                    fail("%s on model %d: %d %s %s" % (variant, model, r.returncode, r.stdout,
                                                      r.stderr))
                if sim.memory("flash")[:len(data)] != data:
                    fail("model %d: the board does not hold the image after %s" % (model,
                                                                                  variant))
                figures[variant].append(
                    pass_figures(block_reports(sim.events()[first:]), model, True)[1])
    return figures


def until_line(command, wanted):
    started = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    said = b""
    while wanted not in said:
        chunk = os.read(proc.stderr.fileno(), 4096)
        if not chunk:
            fail("%s ended before it said %r: %r" % (command[1], wanted, said))
        said += chunk
    seconds = time.monotonic() - started
    # Killing the wine command would leave the Windows process running in the wineserver,
    # where it would take the next board: each run ends by itself (--timeout 0).
    proc.stderr.read()
    proc.wait()
    proc.stderr.close()
    return seconds


def spread(values, scale=1.0, digits=2):
    fmt = "%%.%df" % digits
    return (fmt + " [" + fmt + "-" + fmt + "]") % (statistics.median(values) * scale,
                                                   min(values) * scale, max(values) * scale)


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    flash, plain, minimal = argv[1:4]
    options = dict(zip(argv[4::2], argv[5::2]))
    models = [int(m) for m in options.get("--models", "27,30").split(",") if m]
    runs = int(options.get("--runs", 3))
    starts = int(options.get("--starts", 5))
    os.makedirs(WORK, exist_ok=True)
    firmware = Firmware(os.path.join(WORK, "small")).use_hex(full_image(25)[1])
    minimal_s, flash_s = [], []
    for _ in range(starts):
        minimal_s.append(until_line(wine(minimal), b"ready"))
        flash_s.append(until_line(wine(flash, "--timeout", 0, firmware.hex), WAITING))
    ratio = statistics.median(flash_s) / statistics.median(minimal_s)
    print("start to first line under Wine (ms): minimal %s, kolbix_flash.exe %s: %.2fx (limit "
          "%.1fx) %s" % (spread(minimal_s, 1000, 0), spread(flash_s, 1000, 0), ratio,
                         LIMIT_START_RATIO, "ok" if ratio <= LIMIT_START_RATIO else "OVER"))
    print("whole chip, flash timing on (s)    plain WriteFile    kolbix_flash.exe   ratio")
    for model in models:
        figures = whole_chip(flash, plain, model, runs)
        ratio = statistics.median(figures["flash"]) / statistics.median(figures["plain"])
        print("model %-3d %-24s %-18s %-18s %.3fx (limit %.2fx) %s" % (
            model, "(%d bytes)" % len(full_image(model)[0]), spread(figures["plain"]),
            spread(figures["flash"]), ratio, LIMIT_PASS_RATIO,
            "ok" if ratio <= LIMIT_PASS_RATIO else "OVER"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
