"""Programming a full image into each model: the real loader against the simulated board, and
in the same run a plain loop writing the same reports to the same hidraw node. Runs inside the
test VM (bench/program_bench.sh starts it there). Prints a table; it is not a test.

usage: program_bench.py KOLBIX PROGRAM_BENCH_PLAIN [--models 25,27,...] [--latency N]

Per model and flash timing (off: the board takes each report at once; on: the datasheet
timing model of the simulator), both figures are taken from the board's own event log, from
the first block report to the last, so the loader and the loop are timed the same way:
  loader/plain   how much slower the loader writes than a loop doing nothing else;
  med/plain      the same for the median time between two reports: the cost per report, without
                 the one-off pauses of a pass (GTK maps and paints the progress dialog just
                 shown right after the first report, tens of milliseconds in the VM);
  loader/device  the loader's time over the time the chip itself needs between those reports
                 (the simulator's timing model summed over the blocks), with timing on.
  pause_ms@n     the loader's longest gap between two reports, and after how many reports.
With timing off, loader/plain and med/plain are printed beside their limit, PLAIN_LIMIT."""
import os
import random
import statistics
import subprocess
import sys
import time

from loaderbed import (MODELS, Display, Firmware, Kolbix, Sim, block_reports, hex_text,
                       node_to_first_report)

IMAGE_LIMIT = 262144  # the loader's image holds no more, whatever the chip
PLAIN_LIMIT = 1.10  # what the loader may cost over the plain loop with timing off
RESULT_LINE = "redraw timer set, image 14 to show for 1200 ms"

# The simulator's flash timing model (tests/sim/flash_timing.cpp): AVR one page per block;
# Kinetis a sector erase when a block starts a sector, then one long word per 4 bytes.
AVR_PAGE_US = 4500
KINETIS_ERASE_US = 14000
KINETIS_WORD_US = 65
SECTOR_SIZE = {29: 1024, 30: 2048, 31: 4096, 32: 1024, 33: 2048}


def chip_micros(model, address):
    if model not in SECTOR_SIZE:
        return AVR_PAGE_US
    _, block_size, _ = MODELS[model]
    erase = KINETIS_ERASE_US if address % SECTOR_SIZE[model] == 0 else 0
    return erase + (block_size // 4) * KINETIS_WORD_US


def full_image(model):
    code_size, _, _ = MODELS[model]
    data = random.Random(model).randbytes(min(code_size, IMAGE_LIMIT))
    return data, hex_text({0: data})


def pass_figures(reports, model, timing):
    """(reports, seconds from first to last, chip seconds in between, median gap in seconds,
    (longest gap in seconds, how many reports came before it))."""
    if len(reports) < 2:
        return len(reports), 0.0, 0.0, 0.0, (0.0, 0)
    seconds = (reports[-1]["t_ms"] - reports[0]["t_ms"]) / 1000
    chip = sum(chip_micros(model, e["address"]) for e in reports[:-1]) / 1e6 if timing else 0.0
    gaps = [(b["t_ms"] - a["t_ms"]) / 1000 for a, b in zip(reports, reports[1:])]
    longest = max(range(len(gaps)), key=gaps.__getitem__)
    return len(reports), seconds, chip, statistics.median(gaps), (gaps[longest], longest + 1)


def fail(message):
    print("program_bench: " + message, file=sys.stderr)
    sys.exit(1)


def switch_auto(loader, on):
    mark = loader.mark()
    reply = loader.remote("auto:on" if on else "auto:off")
    if reply is None:  # no remote control: the tool bar does the same
        loader.click("auto")
        return loader.wait_line("Auto mode: %s" % ("enabled" if on else "disabled"), mark, 10)
    return reply == "Ok"


def bench_model(loader, firmware, plain, model, timing, serial):
    code_size, block_size, _ = MODELS[model]
    data, text = full_image(model)
    firmware.use_hex(text)
    args = ["--model", model, "--version", 102, "--program", "none"]
    if timing:
        args += ["--fault", "timing on"]
    mark = loader.mark()
    with Sim("pb%d" % serial, *args) as sim:
        if loader.wait_line("Device came online, code_size = %d" % code_size, mark, 30) is None:
            fail("model %d not seen by the loader" % model)
        node = sim.hidraw()
        r = subprocess.run([plain, node, str(model), firmware.hex], capture_output=True,
                           text=True, timeout=600)
        if r.returncode != 0:
            fail("plain loop on model %d: %s %s" % (model, r.stdout, r.stderr))
        plain_pass = pass_figures(block_reports(sim.events()), model, timing)
        sim.ctl("erase")
        first_event = len(sim.events())
        mark = loader.mark()
        started = time.monotonic()
        if not switch_auto(loader, True):
            fail("automatic mode not switched on")
        if loader.wait_line(RESULT_LINE, mark, 900) is None:
            fail("model %d not programmed: %s" % (model, loader.since(mark)[-5:]))
        whole = time.monotonic() - started
        loader_pass = pass_figures(block_reports(sim.events()[first_event:]), model, timing)
        flash = sim.memory("flash")
        if flash[:len(data)] != data:
            fail("model %d: the board does not hold the image" % model)
        switch_auto(loader, False)
    return plain_pass, loader_pass, whole


def latency(loader, firmware, rounds, serial):
    """Node-to-first-report times of a small image in automatic mode, one board after another."""
    firmware.use_hex(hex_text({0: bytes(range(256)) * 4}))
    switch_auto(loader, True)
    figures = []
    for i in range(rounds):
        time.sleep(1.3)  # clear of the reboot-too-soon window of the board before
        mark = loader.mark()
        with Sim("pl%d_%d" % (serial, i), "--model", 32, "--version", 102, "--program",
                 "none") as sim:
            figure = node_to_first_report(sim)
            if figure is None or loader.wait_line(RESULT_LINE, mark, 60) is None:
                fail("latency round %d: board not programmed" % i)
            figures.append(figure)
    switch_auto(loader, False)
    return figures


def ratio(a, b):
    return "%.3f" % (a / b) if b > 0 else "-"


def print_table(rows):
    print("%-5s %-6s %7s %9s %9s %9s %9s %9s %9s %8s %9s %8s %6s %12s" % (
        "model", "timing", "reports", "loader_s", "loader/s", "plain_s", "plain/s", "device_s",
        "whole_s", "ld/plain", "med/plain", "ld/dev", "limit", "pause_ms@n"))
    for model, timing, plain_pass, loader_pass, whole in rows:
        n, seconds, chip, median, (pause, before) = loader_pass
        _, plain_seconds, _, plain_median, _ = plain_pass
        intervals = max(n - 1, 1)
        print("%-5d %-6s %7d %9.3f %9.0f %9.3f %9.0f %9.3f %9.3f %8s %9s %8s %6s %12s" % (
            model, "on" if timing else "off", n, seconds,
            intervals / seconds if seconds else 0, plain_seconds,
            intervals / plain_seconds if plain_seconds else 0, chip, whole,
            ratio(seconds, plain_seconds), ratio(median, plain_median),
            ratio(seconds, chip) if timing else "-",
            "-" if timing else "%.2f" % PLAIN_LIMIT, "%.1f@%d" % (pause * 1000, before)),
            flush=True)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    kolbix, plain = argv[1], argv[2]
    models = list(MODELS)
    rounds = 5
    rest = argv[3:]
    while rest:
        if rest[0] == "--models" and len(rest) > 1:
            models = [int(m) for m in rest[1].split(",")]
            rest = rest[2:]
        elif rest[0] == "--latency" and len(rest) > 1:
            rounds = int(rest[1])
            rest = rest[2:]
        else:
            print(__doc__)
            return 2
    firmware = Firmware("/tmp/program-bench")
    firmware.use_hex(hex_text({0: b"\x00" * 16}))
    rows = []
    with Display() as display:
        with Kolbix(kolbix, display, firmware=firmware) as loader:
            if loader.wait_line("initialized, showing main window", 0, 60) is None:
                fail("kolbix did not start")
            serial = 0
            for model in models:
                for timing in (False, True):
                    serial += 1
                    rows.append((model, timing) + bench_model(loader, firmware, plain, model,
                                                              timing, serial))
            print_table(rows)
            with_trigger = latency(loader, firmware, rounds, 0) if rounds else []
        polled = []
        if rounds:
            # Without udevd in the guest, this file makes the device layer wait for udevd's
            # messages, which never come: the loader finds boards by its 250 ms poll alone.
            os.makedirs("/run/udev", exist_ok=True)
            open("/run/udev/control", "w").close()
            try:
                with Kolbix(kolbix, display, firmware=firmware) as loader:
                    loader.wait_line("initialized, showing main window", 0, 60)
                    polled = latency(loader, firmware, rounds, 1)
            finally:
                os.unlink("/run/udev/control")
    if rounds:
        for name, figures in (("hot-plug trigger", with_trigger), ("poll only", polled)):
            print("latency, hidraw node to first report, %s: median %.1f ms, max %.1f ms "
                  "(%s)" % (name, statistics.median(figures), max(figures),
                            ", ".join("%.1f" % f for f in figures)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
