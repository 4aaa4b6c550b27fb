"""Board to first report: milliseconds from a board's hidraw node appearing to its first block
report, with the real loader in automatic mode and a small image, one board after another.
Runs inside the test VM (bench/first_report_bench.sh starts it there). Prints the median
beside its limit; it is not a test.

usage: first_report_bench.py KOLBIX [--rounds N] [--poll-only] [--trace | --trace-x]

--poll-only  the loader finds boards by its 250 ms poll alone (no hot-plug notices)
--trace      runs the loader under strace (its opens and writes only; a little slower than
             without, so read the gaps more than the sum) and prints each round's timeline from
             the node's appearance: every log line, the board's open and how long the kernel
             took for it, and the first report
--trace-x    the same with the hot-plug notices and the X requests and replies between the
             steps (much slower)"""
import os
import re
import statistics
import sys
import tempfile
import time

from loaderbed import Display, Firmware, Kolbix, Sim, hex_text, xdotool

LIMIT_MS = 50.0
RESULT_LINE = "redraw timer set, image 14 to show for 1200 ms"
# Each traced call stops the loader for strace, so only these: the log lines (the log file
# takes each at once), the opens and the report. --trace-x adds the X connection's requests
# and replies and the hot-plug notices, at a price in speed.
TRACED_CALLS = "openat,write"
TRACED_CALLS_X = "openat,write,writev,recvmsg,sendmsg"
TRACE_LINE = re.compile(r"^\d+\s+(\d+\.\d+) (\w+)\((.*)$")


def switch_auto(loader):
    mark = loader.mark()
    if loader.remote("auto:on") != "Ok":
        loader.click("auto")
        loader.wait_line("Auto mode: enabled", mark, 10)


def node_and_first_report(sim, timeout=20):
    """(wall-clock time the node appeared, ms from there to the first block report)."""
    node_at = report_at = None
    events = os.path.join(sim.dir, "events.jsonl")
    end = time.monotonic() + timeout
    while (node_at is None or report_at is None) and time.monotonic() < end:
        now, wall = time.monotonic(), time.time()
        if node_at is None and os.listdir("/sys/class/hidraw") and sim.find_hidraw():
            node_at, node_wall = now, wall
        if report_at is None:
            with open(events) as f:
                if '"kind":"block"' in f.read():
                    report_at = now
        time.sleep(0.001)
    if node_at is None or report_at is None:
        return None
    return node_wall, max(0.0, report_at - node_at) * 1000


def trace_points(trace_path, node_wall, log_path):
    """The loader's steps after node_wall, up to its first report, as (ms, what): each log line
    it wrote (the log file takes every line at once), the hot-plug notice, the first report,
    and how many X requests and replies came in between."""
    points = []
    x_calls = 0
    with open(trace_path, errors="replace") as f:
        for line in f:
            m = TRACE_LINE.match(line)
            if not m or float(m.group(1)) < node_wall:
                continue
            ms, call, args = (float(m.group(1)) - node_wall) * 1000, m.group(2), m.group(3)
            what = None
            if call == "recvmsg" and "NETLINK" in args:
                what = "hot-plug notice read"
            elif call == "write" and "/dev/hidraw" in args:
                what = "first report written"
            elif call == "openat" and '"/dev/hidraw' in args:
                took = re.search(r"<(\d+\.\d+)>\s*$", args)
                what = "board node opened, the open took %.1f ms" % (
                    float(took.group(1)) * 1000 if took else -1)
            elif call == "write" and log_path in args:
                text = re.search(r'"(?:\d\d:){3} ?(.*?)(?:\\n)?"', args)
                what = "log: " + (text.group(1) if text else args[:60])
            elif call == "openat":
                opened = re.search(r'"([^"]*)"', args)
                what = "open %s" % (opened.group(1) if opened else args[:60])
            elif call in ("writev", "sendmsg", "recvmsg") and "UNIX" in args:
                x_calls += 1
            if what:
                if x_calls:
                    points.append((ms, "(%d X calls before)" % x_calls))
                    x_calls = 0
                points.append((ms, what))
                if what == "first report written":
                    break
    return points


def run_rounds(program, display, firmware, rounds, trace, trace_path):
    """Figures of each round, and the trace's timeline of each round when traced."""
    figures, points = [], []
    with Kolbix(program, display, firmware=firmware) as loader:
        if loader.wait_line("initialized, showing main window", 0, 60) is None:
            print("first_report_bench: kolbix did not start", file=sys.stderr)
            raise SystemExit(1)
        switch_auto(loader)
        for i in range(rounds):
            time.sleep(1.3)  # clear of the reboot-too-soon window of the board before
            mark = loader.mark()
            with Sim("fr%d" % i, "--model", 32, "--version", 102, "--program", "none") as sim:
                got = node_and_first_report(sim)
                if got is None or loader.wait_line(RESULT_LINE, mark, 60) is None:
                    print("first_report_bench: round %d: board not programmed" % i,
                          file=sys.stderr)
                    raise SystemExit(1)
                figures.append(got[1])
                if trace:
                    points.append(trace_points(trace_path, got[0], loader.log_path))
    return figures, points


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    kolbix = argv[1]
    rounds, poll_only, trace = 9, False, False
    rest = argv[2:]
    while rest:
        if rest[0] == "--rounds" and len(rest) > 1:
            rounds = int(rest[1])
            rest = rest[2:]
        elif rest[0] == "--poll-only":
            poll_only, rest = True, rest[1:]
        elif rest[0] == "--trace":
            trace, rest = TRACED_CALLS, rest[1:]
        elif rest[0] == "--trace-x":
            trace, rest = TRACED_CALLS_X, rest[1:]
        else:
            print(__doc__)
            return 2
    firmware = Firmware("/tmp/first-report-bench")
    firmware.use_hex(hex_text({0: bytes(range(256)) * 4}))
    program = kolbix
    trace_path = os.path.join(tempfile.mkdtemp(prefix="first-report-"), "kolbix.strace")
    if trace:
        program = trace_path + ".sh"
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexec strace -f --seccomp-bpf -ttt -T -yy -s 100 -e trace=%s -o %s %s\n"
                    % (trace, trace_path, kolbix))
        os.chmod(program, 0o755)
    if poll_only:
        # Without udevd in the guest, this file makes the device layer wait for udevd's
        # messages, which never come: the loader finds boards by its 250 ms poll alone.
        os.makedirs("/run/udev", exist_ok=True)
        open("/run/udev/control", "w").close()
    figures, points = [], []
    try:
        with Display() as display:
            # The server may not take connections yet when it has told its number.
            end = time.monotonic() + 30
            while xdotool(display.name, "getdisplaygeometry") is None and time.monotonic() < end:
                time.sleep(0.1)
            figures, points = run_rounds(program, display, firmware, rounds, trace, trace_path)
    finally:
        if poll_only:
            os.unlink("/run/udev/control")
    for i, timeline in enumerate(points):
        print("round %d, ms after the node appeared:" % i)
        for ms, what in timeline:
            print("  %8.1f  %s" % (ms, what))
    print("board to first report, %s: median %.1f ms (limit %.0f ms), max %.1f ms (%s)" % (
        "poll only" if poll_only else "hot-plug trigger", statistics.median(figures), LIMIT_MS,
        max(figures), ", ".join("%.1f" % f for f in figures)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
