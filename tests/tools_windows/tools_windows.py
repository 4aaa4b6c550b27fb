"""kolbix_reboot.exe and kolbix_post_compile.exe under Wine inside the test VM, against
simulated boards on dummy USB controllers and a loader on the same machine. Prints one line per
case and a closing "N passed, M failed".

usage: tools_windows.py PREFIX KOLBIX_REBOOT_EXE KOLBIX_POST_COMPILE_EXE [KOLBIX] [CASE...]"""
import os
import shutil
import sys
import time

import real_loader
from caserunner import Cases, check, parse_selection, run
from standin_loader import StandinLoader
from testbed import Sim, poll, write_hex
from wine_session import WineSession

PREFIX = REBOOT = POST_COMPILE = KOLBIX = None
CASES = Cases()
case = CASES.case
FEATURE_CODE = "a945c26b"
# The boards, all on USB before Wine starts: Wine gives a tty its COM port only then.
BOARDS = {}
WINE = None


def text(output):
    """A Windows program's output as the cases compare it: its line ends are CR LF."""
    return output.decode("utf-8", "replace").replace("\r\n", "\n")


def resets(output):
    return [line for line in output.splitlines() if line.startswith("do_reset")]


def programs(sim):
    return len([e for e in sim.events("attach") if e["mode"] == "program"])


def in_program(sim, timeout=15):
    """Sends a board that is in its bootloader back to its program, and waits for its port."""
    before = programs(sim)
    sim.ctl("run")
    return poll(lambda: programs(sim) > before and sim.find_tty(), timeout)


def bootloader_after(sim, count):
    return poll(lambda: len([e for e in sim.events("attach") if e["mode"] == "bootloader"]) > count,
                15)


def bootloaders(sim):
    return len([e for e in sim.events("attach") if e["mode"] == "bootloader"])


@case
def reboot_exe_through_the_com_port():
    s = BOARDS["serial"]
    before = bootloaders(s)
    with StandinLoader() as loader:
        r = WINE.run(REBOOT, "-v")
        out = text(r.stdout)
        check(r.returncode == 0, "status %d: %s" % (r.returncode, out[-600:]))
        lines = out.splitlines()
        check(lines[0] == "kolbix_reboot, verbose mode", lines[:1])
        asked = resets(out)
        said = [l for l in lines if not l.startswith(("send: ", "status read"))]
        check(lines[-1] == "Success", "%s, requests %s: %s" % (lines[-3:], asked, said))
        check(asked and asked[0].startswith("do_reset (serial) \\\\.\\COM"),
              "%s: %s" % (asked, [l for l in lines if not l.startswith(("send: ", "status read"))]))
        check(bootloader_after(s, before), "no bootloader")
        check(loader.lines[:2] == ["status", "auto:on"], loader.lines[:3])
    # The board leaves USB as soon as it sees the rate, before the settings go back.
    check(s.wait_event("line_coding", baud=134), "no 134 baud line coding")
    check(s.wait_event("reboot_request", via="serial"), "request not taken")
    check(in_program(s), "the board did not go back to its program")


# A folder whose name a command line would take apart.
TOOLS = "/tmp/tools dir & (x) ^%PATH%"


def tools_folder():
    """The Windows programs side by side, as a build environment names their folder."""
    os.makedirs(TOOLS, exist_ok=True)
    for program in (REBOOT, POST_COMPILE):
        shutil.copy(program, TOOLS)
    return "Z:" + TOOLS.replace("/", "\\")


@case
def post_compile_exe_hands_over_to_reboot_exe():
    s = BOARDS["serial"]
    before = bootloaders(s)
    tools = tools_folder()
    with StandinLoader() as loader:
        r = WINE.run(os.path.join(TOOLS, "kolbix_post_compile.exe"), "-file=blink",
                     "-path=Z:\\tmp\\my build", '-tools="%s"' % tools, "-reboot")
        out = text(r.stdout)
        # The reboot tool's status is the post-compile tool's, and it ran without "-v".
        check(r.returncode == 0 and out == "", "status %d: %r" % (r.returncode, out))
        check(loader.lines[:4] == ["comment: Kolbixware 1.24 - WINDOWS", "dir:Z:\\tmp\\my build\\",
                                   "file:blink.hex", "status"], loader.lines[:5])
        check(loader.lines[4:6] == ["auto:on", "status"], loader.lines)
    check(s.wait_event("reboot_request", via="serial"), "board not asked")
    check(bootloader_after(s, before), "no bootloader")
    check(in_program(s), "the board did not go back to its program")


@case
def reboot_exe_by_the_hid_feature_report():
    # With the serial board gone, the HID interface is the only one to ask.
    BOARDS.pop("serial").stop()
    h = BOARDS["hid"]
    with StandinLoader() as loader:
        r = WINE.run(REBOOT, "-v")
        out = text(r.stdout)
        check(r.returncode == 0, "status %d: %s" % (r.returncode, out[-600:]))
        check(out.splitlines()[-1] == "Success", out[-300:])
        check(resets(out)[-1:] == ["do_reset (hid)"], resets(out))
        check(loader.online_count >= 1, "the stand-in saw no bootloader")
    check(h.wait_event("feature", data=FEATURE_CODE), "feature report: %s" % h.events("feature"))
    check(h.wait_event("reboot_request", via="hid"), "request not taken")


def loader_case(fn):
    return case(fn, needs_loader=True)


@loader_case
def post_compile_exe_hands_a_file_to_the_running_loader():
    # The Linux loader joins the folder and the name as they come: with the Windows separator
    # that is a file named "build\blink.hex" in /tmp, where the case puts the firmware.
    write_hex("/tmp/build\\blink.hex", {0: bytes(range(256))})
    display = real_loader.Display()
    try:
        with real_loader.RealLoader(KOLBIX, real_loader.loader_environment(display.name)):
            r = WINE.run(POST_COMPILE, "-file=blink", "-path=/tmp/build")
            out = text(r.stdout)
            check(r.returncode == 0 and out == "", "status %d: %r" % (r.returncode, out))
            st = real_loader.status()
            check(st.get("dir") == "/tmp/build\\" and st.get("file") == "blink.hex" and
                  st.get("readable") == "1" and st.get("auto") == "1", st)
    finally:
        display.stop()


def start_wine():
    global WINE
    BOARDS["serial"] = Sim("ser", "--model", 27, "--start", "program")
    BOARDS["hid"] = Sim("hid", "--model", 29, "--start", "program", "--program", "0x0486")
    check(BOARDS["serial"].tty() and BOARDS["hid"].hidraw(), "the boards' interfaces are missing")
    t = time.monotonic()
    WINE = WineSession(PREFIX)
    # The services map the ports and list the HID devices as they start; wait for the board's.
    for key, device in (("HID", "VID_16C0&PID_0486"), ("USB", "VID_16C0&PID_0483")):
        check(WINE.wait_for_key("HKLM\\System\\CurrentControlSet\\Enum\\" + key, device),
              "Wine shows no %s device %s" % (key, device))
    print("  Wine up in the guest: %.1f s" % (time.monotonic() - t))


def main(argv):
    global PREFIX, REBOOT, POST_COMPILE, KOLBIX
    PREFIX, REBOOT, POST_COMPILE = argv[:3]
    rest = argv[3:]
    if rest and os.path.isabs(rest[0]):
        KOLBIX, rest = rest[0], rest[1:]
    cases = CASES.select(*parse_selection(rest),
                         where=lambda c: KOLBIX or not c.attributes.get("needs_loader"))
    try:
        start_wine()
        return run(cases, results="tools_windows.json")
    finally:
        if WINE is not None:
            WINE.stop()
        for sim in BOARDS.values():
            sim.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
