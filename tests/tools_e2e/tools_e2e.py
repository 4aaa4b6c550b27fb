"""The build tools inside the test VM, against simulated boards on dummy USB controllers.
Prints one line per case and a closing "N passed, M failed".

usage: tools_e2e.py KOLBIX_REBOOT KOLBIX_POST_COMPILE [KOLBIX] [CASE...]"""
import fcntl
import os
import subprocess
import sys
import termios
import time

import real_loader
from caserunner import Cases, check, parse_selection, run
from standin_loader import StandinLoader, bootloader_present
from testbed import Sim, hex_data, poll, stop, write_hex

REBOOT = POST_COMPILE = KOLBIX = None
CASES = Cases()
case = CASES.case
GIVE_UP = ("Kolbix did not respond to a USB-based request to automatically reboot.\n"
           "Please press the PROGRAM MODE BUTTON on your Kolbix to upload your sketch.\n")


def run_reboot(*args, timeout=120):
    return subprocess.run([REBOOT] + list(args), capture_output=True, text=True, timeout=timeout)


def resets_and_reads(output):
    """The verbose run as [(request line, status reads until the next request or the end)]."""
    plan = []
    for line in output.splitlines():
        if line.startswith("do_reset"):
            plan.append([line, 0])
        elif line.startswith("status read, retry") and plan:
            plan[-1][1] += 1
    return [tuple(p) for p in plan]


def bootloader_of(sim, timeout=10):
    return poll(lambda: sim.wait_event("attach", 0.01, mode="bootloader"), timeout)


def hold_port(node):
    """Opens the port the way a serial monitor does, asking for exclusive use."""
    fd = os.open(node, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    fcntl.ioctl(fd, termios.TIOCEXCL)
    return fd


@case
def reboot_through_the_serial_port():
    with StandinLoader() as loader, Sim("ser", "--model", 27, "--start", "program") as s:
        check(s.tty(), "no serial port")
        r = run_reboot("-v")
        check(r.returncode == 0, "status %d: %s" % (r.returncode, r.stdout))
        lines = r.stdout.splitlines()
        check(lines[0] == "kolbix_reboot, verbose mode", lines[:1])
        check(lines[-1] == "Success", lines[-3:])
        check(s.wait_event("line_coding", baud=134), "no 134 baud line coding")
        check(s.wait_event("reboot_request", via="serial"), "request not taken")
        check(bootloader_of(s), "no bootloader")
        check(loader.lines[:2] == ["status", "auto:on"] and loader.auto == 1, loader.lines[:3])


@case
def reboot_through_the_hid_feature_report():
    with StandinLoader() as loader, Sim("hid", "--model", 29, "--start", "program",
                                        "--program", "0x0486") as s:
        check(s.hidraw(), "no HID interface")
        r = run_reboot()
        check(r.returncode == 0 and r.stdout == "", "status %d: %r" % (r.returncode, r.stdout))
        check(s.wait_event("feature", data="a945c26b"), "feature report: %s" % s.events("feature"))
        check(s.wait_event("reboot_request", via="hid"), "request not taken")
        check(loader.online_count >= 1, "the stand-in saw no bootloader")


@case
def reboot_ejects_the_disk_first():
    # The board ignores the request here, so that it stays long enough to notice the ejection.
    with StandinLoader(), Sim("disk", "--model", 27, "--start", "program", "--program", "0x0484",
                              "--fault", "ignore-request on") as s:
        check(poll(s.find_disk, 15), "no USB disk")
        check(s.hidraw(), "no HID interface")
        r = run_reboot()
        check(r.returncode == 0, "status %d: %s" % (r.returncode, r.stdout))
        check(r.stdout == "Attemping to safely remove USB Disk...\n" + GIVE_UP, repr(r.stdout))
        check(s.wait_event("disk_ejected", 5), "medium not ejected")
        check(s.wait_event("feature", 5, data="a945c26b"), "no reboot request after the ejection")


@case
def reboot_passes_over_a_held_port():
    with StandinLoader(), Sim("held", "--model", 27, "--start", "program") as a, \
            Sim("next", "--model", 29, "--start", "program", "--program", "0x0482") as b:
        fd = hold_port(a.tty())
        try:
            check(b.hidraw(), "no HID interface")
            r = run_reboot("-v")
        finally:
            os.close(fd)
        check(r.returncode == 0, "status %d: %s" % (r.returncode, r.stdout[-300:]))
        plan = resets_and_reads(r.stdout)
        check([p[0].split()[1] for p in plan] == ["(serial)", "(hid)"], plan)
        check(plan[0][1] == 41, "reads after the held port: %d" % plan[0][1])
        check(not any(e["baud"] == 134 for e in a.events("line_coding")), "held port was asked")
        check(b.wait_event("reboot_request", via="hid"), "HID device not asked")


@case
def reboot_asks_two_ports_and_a_hid_device_in_turn():
    quiet = ("--start", "program", "--fault", "ignore-request on")
    with StandinLoader() as loader, Sim("s1", "--model", 27, *quiet) as s1, \
            Sim("s2", "--model", 26, *quiet) as s2, \
            Sim("h1", "--model", 29, "--program", "0x0485", *quiet) as h1:
        check(s1.tty() and s2.tty() and h1.hidraw(), "interfaces missing")
        r = run_reboot("-v")
        check(r.returncode == 0, "status %d" % r.returncode)
        check(r.stdout.endswith(GIVE_UP), r.stdout[-300:])
        plan = resets_and_reads(r.stdout)
        check([p[0].split()[1] for p in plan] == ["(serial)", "(hid)", "(serial)"], plan)
        check([p[1] for p in plan] == [41, 41, 50], plan)
        check(loader.status_reads == 1 + 41 + 41 + 50, "status reads %d" % loader.status_reads)
        for s in (s1, s2):
            codings = [e["baud"] for e in s.events("line_coding")]
            # The port is put back as it was found once the request went out.
            check(134 in codings and codings[-1] == codings[0] != 134,
                  "%s line codings %s" % (s.name, codings))
        check(h1.wait_event("feature", data="a945c26b"), "HID device not asked")


@case
def reboot_without_any_board():
    with StandinLoader() as loader:
        t = time.monotonic()
        r = run_reboot()
        took = time.monotonic() - t
    check(r.returncode == 0 and r.stdout == GIVE_UP, "status %d: %r" % (r.returncode, r.stdout))
    check(loader.status_reads == 51, "status reads %d" % loader.status_reads)
    check(loader.auto == 1, "automatic mode not left on")
    print("  no board: gave up after %.1f s" % took)


@case
def reboot_hands_a_waiting_bootloader_over():
    with Sim("wait", "--model", 27, "--program", "none") as s:
        check(s.hidraw() and poll(bootloader_present), "no bootloader")
        for auto, expected in ((1, ["status", "auto:off", "auto:on"]), (0, ["status", "auto:on"])):
            with StandinLoader(auto=auto) as loader:
                r = run_reboot()
            check(r.returncode == 0 and r.stdout == "", "auto %d: %d %r" % (auto, r.returncode, r.stdout))
            check(loader.lines == expected, "auto %d: %s" % (auto, loader.lines))
            check(not s.events("reboot_request"), "a request was sent")


@case
def reboot_refuses_a_busy_loader():
    with StandinLoader(state=2) as loader, Sim("busy", "--model", 27, "--start", "program") as s:
        check(s.tty(), "no serial port")
        r = run_reboot()
        check(r.returncode == 1, "status %d" % r.returncode)
        check(r.stdout == "Kolbix Loader is currently busy with another operation (r).  Please try "
              "again in a few seconds, or restart Kolbix Loader.\n", repr(r.stdout))
        check(loader.lines == ["status"], loader.lines)
        check(not any(e["baud"] == 134 for e in s.events("line_coding")), "the board was asked")


def tools_dir(loader_program):
    """A tools folder as a build environment names it: the loader and the reboot tool side by
    side (here links to the programs under test)."""
    d = "/tmp/tools dir"
    os.makedirs(d, exist_ok=True)
    for name, target in (("kolbix", loader_program), ("kolbix_reboot", REBOOT)):
        path = os.path.join(d, name)
        if os.path.lexists(path):
            os.unlink(path)
        os.symlink(target, path)
    return d


STANDIN_GO = "/tmp/standin.go"


def standin_program():
    """An executable for the cases in which the post-compile tool must start the loader itself.
    The tool gives a loader it started 20 tries 100 ms apart; a Python stand-in needs longer
    than that to start on a busy emulated machine. So the stand-in is loaded beforehand
    (`preloaded_standin`) and this program only tells it to open its port."""
    path = "/tmp/standin-kolbix"
    with open(path, "w") as f:
        f.write("#!/bin/sh\necho go > %s\n" % STANDIN_GO)
    os.chmod(path, 0o755)
    return path


class preloaded_standin:
    """The stand-in loader, loaded and waiting for the started program's word; it records the
    lines it was sent in /tmp/standin.lines and is stopped when the case ends, however it
    ends, so that it never holds the port for a later case."""

    def __enter__(self):
        for f in ("/tmp/standin.lines", "/tmp/standin.pid", STANDIN_GO):
            if os.path.lexists(f):
                os.unlink(f)
        os.mkfifo(STANDIN_GO)
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen(["/usr/bin/python3", "-B", here + "/standin_loader.py",
                                      "20", "/tmp/standin.lines", "--after", STANDIN_GO])
        return self

    def __exit__(self, *exc):
        stop(self.proc, 30)
        os.unlink(STANDIN_GO)


def run_post_compile(*args, timeout=120):
    return subprocess.run([POST_COMPILE] + list(args), capture_output=True, text=True,
                          timeout=timeout)


@case
def post_compile_starts_the_loader_and_hands_over_to_the_reboot_tool():
    tools = tools_dir(standin_program())
    with preloaded_standin(), Sim("road", "--model", 27, "--start", "program") as s:
        check(s.tty(), "no serial port")
        t = time.monotonic()
        r = run_post_compile("-file=blink", "-path=/tmp/build", '-tools="%s"' % tools, "-reboot")
        took = time.monotonic() - t
        check(r.returncode == 0, "status %d: %s" % (r.returncode, r.stdout))
        # Only the post-compile tool's own line: the reboot tool took over without "-v".
        check(r.stdout == "Opening Kolbix Loader...\n", repr(r.stdout))
        check(s.wait_event("reboot_request", via="serial"), "board not asked")
        check(bootloader_of(s), "no bootloader")
        lines = poll(lambda: open("/tmp/standin.lines").read()
                     if os.path.exists("/tmp/standin.lines")
                     and "auto:on" in open("/tmp/standin.lines").read() else None, 5)
        check(lines, "the started loader was not reached")
        check(lines.splitlines()[:4] == ["comment: Kolbixware 1.24 - LINUX", "dir:/tmp/build/",
                                         "file:blink.hex", "status"], lines)
    print("  started stand-in, handed over, board in its bootloader: %.2f s" % took)


# ---------------------------------------------------------------- with the real loader
# (The post-compile tool against the real loader without boards runs on the host instead:
# host_loader_test.py; a loader under this emulated machine starts too slowly for the tool's
# 2 s wait.) The board model and its firmware for the road: an ARM model, so that no EEPROM
# writer and no bootloader update come into play. Pending cases wait for loader behaviour and
# run with --pending only.
ROAD_MODEL = 30
ROAD_FIXTURE = "arm-mk20dx256"
_display = None


def real_case(fn):
    return case(fn, needs_loader=True)


def pending_case(why):
    return case(pending=why, needs_loader=True)


def loader_env():
    global _display
    if _display is None:
        _display = real_loader.Display()
    return real_loader.loader_environment(_display.name)


def build_folder():
    fixtures = os.path.join(os.environ["KOLBIX_SOURCE_DIR"], "firmware/fixtures")
    os.makedirs("/tmp/build", exist_ok=True)
    for ext in ("hex", "elf"):
        with open(os.path.join(fixtures, "%s.%s" % (ROAD_FIXTURE, ext)), "rb") as src, \
                open("/tmp/build/blink." + ext, "wb") as dst:
            dst.write(src.read())
    return "/tmp/build"


def flash_holds(sim, image):
    try:
        flash = sim.memory("flash")
    except OSError:
        return False
    return all(a < len(flash) and flash[a] == b for a, b in image.items())


@real_case
def loader_road_from_compile_to_running_board():
    path = build_folder()
    with open(path + "/blink.hex") as f:
        image = hex_data(f.read())
    tools = tools_dir(KOLBIX)
    with real_loader.RealLoader(KOLBIX, loader_env()), \
            Sim("road", "--model", ROAD_MODEL, "--start", "program") as s:
        check(s.tty(), "no serial port")
        t = time.monotonic()
        r = run_post_compile("-file=blink", "-path=" + path, "-tools=" + tools, "-reboot")
        check(r.returncode == 0 and r.stdout == "", "status %d: %r" % (r.returncode, r.stdout))
        running = poll(lambda: flash_holds(s, image) and
                       [e for e in s.events("attach") if e["mode"] == "program"][1:], 30)
        took = time.monotonic() - t
        check(running, "board not programmed: %s" % s.events("report")[-3:])
        check(s.wait_event("reboot_request", via="serial"), "no reboot request")
        st = real_loader.status()
        check(st.get("auto") == "1" and st.get("file") == "blink.hex", st)
        print("  whole road (post-compile invoked -> board running the new firmware): %.2f s" % took)


def changing_bytes(size):
    """SIZE bytes of data that changes from byte to byte."""
    return bytes(address * 7 & 0xFF for address in range(size))


@real_case
def post_compile_refuses_a_busy_loader():
    # A large image without an ELF file (no cross-check) on a board with the flash timing model:
    # the loader stays busy for a while and still answers between its blocks.
    os.makedirs("/tmp/busy", exist_ok=True)
    write_hex("/tmp/busy/big.hex", {0: changing_bytes(128 * 1024)})
    path = build_folder()
    with real_loader.RealLoader(KOLBIX, loader_env()):
        # Set up directly: reading the large file takes the emulated machine longer than the
        # post-compile tool's 200 ms wait for the "file:" reply.
        replies = real_loader.ask("dir:/tmp/busy/", "file:big.hex", "auto:on", timeout=30)
        check(replies == ["Ok", "Ok", "Ok"], replies)
        # Automatic mode is on: the board below is programmed at once.
        with Sim("busy", "--model", ROAD_MODEL, "--program", "none", "--fault", "timing on"):
            check(poll(lambda: real_loader.status().get("state", "0") != "0", 15), "never busy")
            r = run_post_compile("-file=blink", "-path=" + path)
            check(r.returncode == 1, "status %d: %r" % (r.returncode, r.stdout))
            check(r.stdout == "Kolbix Loader is currently busy with another operation (p).  Please "
                  "try again in a few seconds, or restart Kolbix Loader.\n", repr(r.stdout))
            check(real_loader.status().get("state") != "0", "the operation ended too soon")
            check(poll(lambda: real_loader.status().get("state") == "0", 60), "never idle again")
        # The file named while it was busy becomes the loader's file once the operation ends.
        st = real_loader.status()
        check(st.get("dir") == path + "/" and st.get("file") == "blink.hex" and
              st.get("readable") == "1", st)


@real_case
def the_tools_read_a_busy_loaders_report_on_a_file_at_the_longest_path():
    # While a pass runs the loader reports the file it programs, not one just named: here a
    # file with a short name at the longest path the system opens, a "dir:" line of 4099 bytes.
    folder = real_loader.deepest_folder("/tmp/deep", "fw")
    write_hex(folder + "/fw", {0: changing_bytes(128 * 1024)})
    path = build_folder()
    busy = ("Kolbix Loader is currently busy with another operation (%s).  Please try again in "
            "a few seconds, or restart Kolbix Loader.\n")
    with real_loader.RealLoader(KOLBIX, loader_env()):
        replies = real_loader.ask("dir:" + folder + "/", "file:fw", "auto:on", timeout=30)
        check(replies == ["Ok", "Ok", "Ok"], replies)
        with Sim("deep", "--model", ROAD_MODEL, "--program", "none", "--fault", "timing on"):
            check(poll(lambda: real_loader.status().get("state", "0") != "0", 15), "never busy")
            r = run_post_compile("-file=blink", "-path=" + path)
            check(r.returncode == 1 and r.stdout == busy % "p",
                  "post-compile: %d %r" % (r.returncode, r.stdout))
            r = run_reboot()
            check(r.returncode == 1 and r.stdout == busy % "r",
                  "reboot: %d %r" % (r.returncode, r.stdout))
            check(real_loader.status().get("state") != "0", "the operation ended too soon")
            check(poll(lambda: real_loader.status().get("state") == "0", 60), "never idle again")


def main(argv):
    global REBOOT, POST_COMPILE, KOLBIX
    REBOOT, POST_COMPILE = argv[0], argv[1]
    rest = argv[2:]
    if rest and os.path.isabs(rest[0]):
        KOLBIX, rest = rest[0], rest[1:]
    cases = CASES.select(*parse_selection(rest),
                         where=lambda c: KOLBIX or not c.attributes.get("needs_loader"))
    try:
        return run(cases, results="tools_e2e.json")
    finally:
        if _display is not None:
            _display.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
