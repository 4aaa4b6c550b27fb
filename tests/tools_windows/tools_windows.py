"""kolbix_reboot.exe and kolbix_post_compile.exe under Wine inside the test VM, against
simulated boards on dummy USB controllers and a loader on the same machine. Prints one line per
case and a closing "N passed, M failed".

usage: tools_windows.py KOLBIX_REBOOT_EXE KOLBIX_POST_COMPILE_EXE [KOLBIX] [CASE...]"""
import fcntl
import glob
import os
import shutil
import sys
import termios
import time

import real_loader
from caserunner import Cases, check, parse_selection, run
from standin_loader import StandinLoader
from testbed import Sim, poll, write_hex
from wine_session import WineSession

REBOOT = POST_COMPILE = KOLBIX = None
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


def in_program(sim, timeout=15, tty=True):
    """Sends a board that is in its bootloader back to its program, and waits for it (and for
    its serial port, when it has one)."""
    before = programs(sim)
    sim.ctl("run")
    return poll(lambda: programs(sim) > before and (not tty or sim.find_tty()), timeout)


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


def com_port_of(tty):
    """The COM port that Wine gave the tty (its link in the prefix's dosdevices)."""
    for link in glob.glob(os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com*")):
        if os.path.realpath(link) == tty:
            return os.path.basename(link).upper()
    return None


@case
def reboot_exe_passes_over_a_com_port_another_program_holds():
    # A program that holds the port exclusively, as a serial monitor does: the tool's unshared
    # open is refused, and the HID board is asked after the port's 41 status reads. (Wine keeps
    # no sharing rule of its own for COM ports, so the holder takes the tty itself.)
    s, h = BOARDS["serial"], BOARDS["hid"]
    tty = s.find_tty()
    port = com_port_of(tty)
    check(port, "Wine gave %s no COM port" % tty)
    rates = len(s.events("line_coding"))
    held = os.open(tty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.ioctl(held, termios.TIOCEXCL)
        before = bootloaders(h)
        with StandinLoader():
            r = WINE.run(REBOOT, "-v")
        out = text(r.stdout)
        check(r.returncode == 0 and out.splitlines()[-1] == "Success",
              "status %d: %s" % (r.returncode, out[-300:]))
        asked = resets(out)
        check(asked == ["do_reset (serial) \\\\.\\" + port, "do_reset (hid)"], asked)
        lines = out.splitlines()
        between = lines[lines.index(asked[0]):lines.index(asked[1])]
        reads = len([line for line in between if line.startswith("status read")])
        check(reads == 41, "%d status reads before the HID request" % reads)
        check(not [e for e in s.events("line_coding")[rates:] if e.get("baud") == 134],
              "the held port got the request")
        check(bootloader_after(h, before), "the HID board was not asked")
    finally:
        os.close(held)
    check(in_program(h, tty=False), "the HID board did not go back to its program")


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


NOT_FOUND = ("Unable find Kolbix Loader.  Is the Kolbix Loader application running?\n"
             "Is a firewall (eg, ZoneAlarm) blocking localhost communication?\n")


def script_program(path, body):
    """A program that Wine runs as a program of the host: it is no Windows image."""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


# The loader's folder for the start through the shell; a name a command line would take apart.
LOADER_TOOLS = "/tmp/loader tools & (x) ^"


def loader_in_tools_folder(env):
    """kolbix.exe in its folder: the Linux loader behind a script that notes its pid, so that
    the shell's open of kolbix.exe starts it as it would a Windows build of it."""
    os.makedirs(LOADER_TOOLS, exist_ok=True)
    body = "echo $$ > '%s/kolbix.pid'\n" % LOADER_TOOLS
    for name in ("DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "KOLBIX_LOG",
                 "NO_AT_BRIDGE"):
        body += "export %s='%s'\n" % (name, env[name])
    script_program(os.path.join(LOADER_TOOLS, "kolbix.exe"),
                   body + "exec '%s' >>/tmp/kolbix.out 2>&1\n" % KOLBIX)
    return "Z:" + LOADER_TOOLS.replace("/", "\\")


def end_started_loader():
    try:
        pid = int(open(os.path.join(LOADER_TOOLS, "kolbix.pid")).read())
    except (OSError, ValueError):
        return
    os.unlink(os.path.join(LOADER_TOOLS, "kolbix.pid"))
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        return
    # The next loader would end at once while this one holds the single-instance guard.
    check(poll(lambda: process_ended(pid), 60), "the started loader did not end")


def process_ended(pid):
    """Gone, or a zombie nobody has reaped (the shell that started it is Wine's)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:  # it went between two looks
        return True


@loader_case
def post_compile_exe_starts_the_loader_through_the_shell():
    # The tool looks for the loader it started 20 times 100 ms apart. One that answers within
    # them gets the file; one whose cold start takes longer gets nothing, the tool says it found
    # none, and the loader keeps running. Both are the tool's promise; which one happens
    # depends on the machine's load alone.
    write_hex("/tmp/build\\blink.hex", {0: bytes(range(256))})
    check(not real_loader.banner_on_port(), "a loader is running")
    display = real_loader.Display()
    try:
        tools = loader_in_tools_folder(real_loader.loader_environment(display.name))
        r = WINE.run(POST_COMPILE, "-file=blink", "-path=/tmp/build", '-tools="%s"' % tools)
        out = text(r.stdout)
        went_on = r.returncode == 0
        check(out == "Opening Kolbix Loader...\n" + ("" if went_on else NOT_FOUND),
              "status %d: %r" % (r.returncode, out))
        check(real_loader.wait_for_banner(60), "the started loader never answered")
        check(os.path.exists(os.path.join(LOADER_TOOLS, "kolbix.pid")),
              "the answer is not the started loader's")
        st = real_loader.status()
        if went_on:
            check(st.get("auto") == "1" and st.get("file") == "blink.hex", st)
        else:
            check(st.get("auto") == "0" and st.get("file") != "blink.hex", st)
        print("  the started loader %s" % ("got the file" if went_on else
                                          "answered after the tool's 20 tries"))
    finally:
        end_started_loader()
        display.stop()


@case
def post_compile_exe_does_not_let_the_shell_expand_the_loaders_path():
    # The shell would start the kolbix.exe that %KOLBIX_ELSEWHERE% names instead of the one in
    # the folder of that name: the tool starts neither.
    write_hex("/tmp/build\\blink.hex", {0: bytes(range(256))})
    for folder in ("/tmp/%KOLBIX_ELSEWHERE%", "/tmp/elsewhere"):
        os.makedirs(folder, exist_ok=True)
        script_program(os.path.join(folder, "kolbix.exe"), "exit 0\n")
    env = dict(os.environ, KOLBIX_ELSEWHERE="elsewhere")
    r = WINE.run(POST_COMPILE, "-file=blink", "-path=/tmp/build",
                 "-tools=Z:\\tmp\\%KOLBIX_ELSEWHERE%", env=env)
    out = text(r.stdout)
    check(r.returncode == 1 and out == "Opening Kolbix Loader...\n"
          "Could not start Kolbix Loader application! (r=1)\n"
          "  attempted: Z:\\tmp\\%KOLBIX_ELSEWHERE%\\kolbix.exe\n",
          "status %d: %r" % (r.returncode, out))


def start_wine():
    global WINE
    BOARDS["serial"] = Sim("ser", "--model", 27, "--start", "program")
    BOARDS["hid"] = Sim("hid", "--model", 29, "--start", "program", "--program", "0x0486")
    check(BOARDS["serial"].tty() and BOARDS["hid"].hidraw(), "the boards' interfaces are missing")
    t = time.monotonic()
    WINE = WineSession()
    # The services map the ports and list the HID devices as they start; wait for the board's.
    for key, device in (("HID", "VID_16C0&PID_0486"), ("USB", "VID_16C0&PID_0483")):
        check(WINE.wait_for_key("HKLM\\System\\CurrentControlSet\\Enum\\" + key, device),
              "Wine shows no %s device %s" % (key, device))
    print("  Wine up in the guest: %.1f s" % (time.monotonic() - t))


def main(argv):
    global REBOOT, POST_COMPILE, KOLBIX
    REBOOT, POST_COMPILE = argv[:2]
    rest = argv[2:]
    if rest and os.path.isabs(rest[0]):
        KOLBIX, rest = rest[0], rest[1:]
    cases = CASES.select(*parse_selection(rest),
                         where=lambda c: KOLBIX or not c.attributes.get("needs_loader"))
    try:
        start_wine()
        return run(cases, results="tools_windows.json")
    finally:
        for sim in BOARDS.values():
            sim.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
