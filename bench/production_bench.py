"""kolbix_flash --all with four boards at once against the slowest of them programmed alone.
Runs inside the test VM (bench/production_bench.sh starts it there). Prints a table; it is not
a test.

usage: production_bench.py KOLBIX_FLASH [--models 26,28,30,32] [--rounds N]

For each flash timing of the simulator (off: the board takes each report at once; on: the
chip's datasheet timing), each model is programmed alone with `kolbix_flash FILE`, then all of
them at once with `kolbix_flash --all --count N FILE`; every figure is the wall time of the
whole command, from its start to its exit (the second the command waits after each reboot
for a board coming back too soon included), the median of the rounds.
  all/slowest    the --all run over the slowest board alone: the target is at most 1.15.
  pass_1, pass_all  the longest flash pass (first block report to last, on the board's own
                 clock) of the boards alone and in the --all run: when the boards themselves
                 take longer side by side, the guest's CPUs are what the boards share."""
import os
import random
import statistics
import subprocess
import sys
import time

from loaderbed import MODELS, Firmware, Sim, block_reports, hex_text

TARGET = 1.15


def fail(message):
    print("production_bench: " + message, file=sys.stderr)
    sys.exit(1)


def image(models):
    """One file for every model: as large as the smallest of them holds, no ELF beside it."""
    size = min(MODELS[m][0] for m in models)
    data = random.Random(size).randbytes(size)
    return data, hex_text({0: data})


def boards(models, timing, serial):
    args = ["--version", 102, "--program", "none"] + (["--fault", "timing on"] if timing else [])
    sims = [Sim("pr%d_%d" % (serial, i), "--model", m, *args) for i, m in enumerate(models)]
    for sim in sims:
        if not sim.hidraw(30):
            fail("board %s has no hidraw node" % sim.name)
    return sims


def timed_run(flash, args, sims, data):
    env = dict(os.environ)
    env.pop("KOLBIX_LOG", None)
    started = time.monotonic()
    r = subprocess.run([flash] + args, capture_output=True, text=True, timeout=1800, env=env)
    seconds = time.monotonic() - started
    if r.returncode != 0:
        fail("%s: exit code %d: %s" % (" ".join(args), r.returncode, r.stderr[-400:]))
    for sim in sims:
        if sim.memory("flash")[:len(data)] != data:
            fail("%s does not hold the image after %s" % (sim.name, " ".join(args)))
    return seconds, max(pass_seconds(sim) for sim in sims)


def pass_seconds(sim):
    reports = block_reports(sim.events())
    return (reports[-1]["t_ms"] - reports[0]["t_ms"]) / 1000 if len(reports) > 1 else 0.0


def stop(sims):
    for sim in sims:
        sim.stop()


def one_round(flash, fw, data, models, timing, serial):
    alone = {}
    for i, model in enumerate(models):
        sims = boards([model], timing, serial * 10 + i)
        try:
            alone[model] = timed_run(flash, ["--timeout", "60", fw.hex], sims, data)
        finally:
            stop(sims)
    sims = boards(models, timing, serial * 10 + 9)
    try:
        together = timed_run(flash, ["--all", "--count", str(len(models)), "--timeout", "60",
                                     fw.hex], sims, data)
    finally:
        stop(sims)
    return alone, together


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    flash = argv[1]
    models = [26, 28, 30, 32]
    rounds = 3
    rest = argv[2:]
    while rest:
        if rest[0] == "--models" and len(rest) > 1:
            models = [int(m) for m in rest[1].split(",")]
            rest = rest[2:]
        elif rest[0] == "--rounds" and len(rest) > 1:
            rounds = int(rest[1])
            rest = rest[2:]
        else:
            print(__doc__)
            return 2
    data, text = image(models)
    fw = Firmware("/tmp/production-bench").use_hex(text)
    print("%d boards (models %s), %d bytes each, median of %d rounds" % (
        len(models), ",".join(map(str, models)), len(data), rounds))
    print("%-6s %s %9s %13s %8s %8s %8s" % (
        "timing", " ".join("%7s" % ("m%d_s" % m) for m in models), "all_s", "all/slowest",
        "target", "pass_1", "pass_all"))
    serial = 0
    for timing in (False, True):
        alones = {m: [] for m in models}
        togethers, passes_alone, passes_together = [], [], []
        for _ in range(rounds):
            serial += 1
            alone, together = one_round(flash, fw, data, models, timing, serial)
            for m in models:
                alones[m].append(alone[m][0])
            passes_alone.append(max(alone[m][1] for m in models))
            togethers.append(together[0])
            passes_together.append(together[1])
        medians = {m: statistics.median(alones[m]) for m in models}
        together = statistics.median(togethers)
        slowest = max(medians.values())
        print("%-6s %s %9.3f %13.3f %8.2f %8.3f %8.3f" % (
            "on" if timing else "off", " ".join("%7.3f" % medians[m] for m in models), together,
            together / slowest, TARGET, statistics.median(passes_alone),
            statistics.median(passes_together)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
