"""Debian's Arduino IDE against a simulated Kolbix Fjord (ATMEGA32U4) in the test VM: the IDE
builds a sketch with the installed package and uploads it through the loader, then through
kolbix_flash. The IDE itself runs without a display every time; the loader gets a private Xvfb.

usage: ide_e2e.py KOLBIX KOLBIX_POST_COMPILE KOLBIX_REBOOT KOLBIX_FLASH E2E_EXPECTED_FLASH [CASE...]"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_loader"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools_e2e"))

import real_loader  # noqa: E402
from caserunner import Cases, check, parse_selection, run  # noqa: E402
from loaderbed import ExpectedFlash  # noqa: E402
from testbed import Sim, poll  # noqa: E402

PROGRAMS = {}
CASES = Cases()
case = CASES.case
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KOLBIX_SOURCE_DIR") or os.path.join(HERE, "..", "..")
WORK = "/tmp/ide"
TOOLS = WORK + "/tools"
SKETCHBOOK = WORK + "/sketchbook"
EEPROM_SETTINGS = bytes([0x4B, 0x6F, 0x6C, 0x62, 0x69, 0x78] + list(range(1, 11)))
AVR_TOOLS = "/usr/share/arduino/hardware/tools/avr/bin"
MODEL = 27

_display = None


def in_throwaway_guest():
    """The guest's root is an overlay whose writes vanish with the boot; never the host's."""
    r = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "/"], capture_output=True, text=True)
    return os.path.isdir("/vmshare") and r.stdout.strip() == "overlay"


def narrow_the_avr_tools_link():
    """Debian's tools folder is a link to /usr/bin, which every IDE start walks whole: minutes
    over the guest's shared root. A folder of the AVR tools alone gives the IDE the same."""
    if os.path.islink(AVR_TOOLS):
        os.unlink(AVR_TOOLS)
        os.makedirs(AVR_TOOLS)
        for name in os.listdir("/usr/bin"):
            if name.startswith("avr"):
                os.symlink("/usr/bin/" + name, os.path.join(AVR_TOOLS, name))


def set_up():
    os.makedirs(TOOLS, exist_ok=True)
    for name, path in PROGRAMS.items():
        if name.startswith("kolbix"):
            link = os.path.join(TOOLS, name)
            if not os.path.lexists(link):
                os.symlink(path, link)
    subprocess.run([SOURCE + "/scripts/install-arduino.sh", "--tools", TOOLS, SKETCHBOOK],
                   check=True, stdout=subprocess.DEVNULL)


def loader_env():
    global _display
    if _display is None:
        _display = real_loader.Display()
    return real_loader.loader_environment(_display.name)


def ide_upload(sketch, upload_with):
    """One `arduino --upload` as a user starts it from a terminal without a display."""
    build = os.path.join(WORK, "build-" + sketch)
    os.makedirs(build, exist_ok=True)
    home = os.path.join(WORK, "ide-home")
    os.makedirs(home, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    results = os.environ.get("KOLBIX_VM_RESULTS", WORK)
    # The emulated CPU's vector instructions crashed the JIT's code now and then (SIGSEGV in
    # compiled java.nio code); the JVM's scalar code paths do not depend on them.
    env["JAVA_TOOL_OPTIONS"] = "-Duser.home=%s -XX:UseAVX=0 -XX:ErrorFile=%s/hs_err_%%p.log" % (
        home, results)
    command = ["arduino", "--upload", "--verbose-upload", "--board", "kolbix:avr:fjord:upload_with=" + upload_with,
               "--pref", "sketchbook.path=" + SKETCHBOOK, "--pref", "build.path=" + build,
               os.path.join(HERE, "sketches", sketch, sketch + ".ino")]
    t = time.monotonic()
    r = subprocess.run(command, env=env, capture_output=True, text=True, timeout=240)
    took = time.monotonic() - t
    with open(os.path.join(results, "ide-%s-%s.out" % (sketch, upload_with)), "w") as f:
        f.write(r.stdout + r.stderr)
    return r, took, os.path.join(build, sketch + ".ino.hex")


def programmed(sim, hex_path, attaches_before):
    """The board's flash holds what the loader's readers make of the file, and the board came
    back running its program."""
    expected = ExpectedFlash(PROGRAMS["e2e_expected_flash"], hex_path, MODEL, WORK)

    def done():
        running = [e for e in sim.events("attach") if e["mode"] == "program"]
        if len(running) <= attaches_before:
            return False
        flash = sim.memory("flash")
        return flash[:len(expected.flash)] == expected.flash
    return poll(done, 60), expected


def program_attaches(sim):
    return len([e for e in sim.events("attach") if e["mode"] == "program"])


def loaders_running():
    r = subprocess.run(["pgrep", "-x", "kolbix"], capture_output=True, text=True)
    return r.stdout.split()


@case
def upload_with_the_loader_twice():
    with real_loader.RealLoader(PROGRAMS["kolbix"], loader_env()) as loader, \
            Sim("ide", "--model", MODEL, "--start", "program") as s:
        check(s.tty(), "no serial port")
        before = program_attaches(s)
        r, took, hex_path = ide_upload("KolbixEeprom", "loader")
        check(r.returncode == 0, "IDE status %d: %s" % (r.returncode, (r.stdout + r.stderr)[-1500:]))
        ok, expected = programmed(s, hex_path, before)
        check(expected.writer_blocks, "the sketch's ELF file carries no EEPROM data")
        check(ok, "the flash differs from the file: %s" % s.events("report")[-3:])
        check(s.wait_event("reboot_request", via="serial"), "the board was not asked to reboot")
        check(s.memory("eeprom")[:len(EEPROM_SETTINGS)] == EEPROM_SETTINGS,
              "EEPROM: %s" % s.memory("eeprom")[:16].hex())
        print("  IDE upload through the loader, build included: %.1f s" % took)

        # The second upload finds the loader running and hands the new file to it.
        before = program_attaches(s)
        r, took, hex_path = ide_upload("KolbixBlink", "loader")
        check(r.returncode == 0, "second IDE status %d: %s" % (r.returncode, r.stderr[-1500:]))
        ok, _ = programmed(s, hex_path, before)
        check(ok, "the second upload did not reach the board")
        check(loaders_running() == [str(loader.proc.pid)], "loaders: %s" % loaders_running())
        st = real_loader.status()
        check(st.get("file") == "KolbixBlink.ino.hex", st)
        print("  second IDE upload, loader running: %.1f s" % took)


@case
def upload_with_kolbix_flash_without_a_display():
    check(not loaders_running(), "a loader still runs: %s" % loaders_running())
    with Sim("ideflash", "--model", MODEL, "--start", "program") as s:
        check(s.tty(), "no serial port")
        before = program_attaches(s)
        r, took, hex_path = ide_upload("KolbixTable", "kolbix_flash")
        output = r.stdout + r.stderr
        check(r.returncode == 0, "IDE status %d: %s" % (r.returncode, output[-1500:]))
        ok, _ = programmed(s, hex_path, before)
        check(ok, "the flash differs from the file: %s" % s.events("report")[-3:])
        check(not loaders_running(), "the build started a loader")
        print("  IDE upload through kolbix_flash, build included: %.1f s" % took)


def main(argv):
    names = ["kolbix", "kolbix_post_compile", "kolbix_reboot", "kolbix_flash", "e2e_expected_flash"]
    if len(argv) < len(names):
        print(__doc__)
        return 2
    PROGRAMS.update(zip(names, argv))
    if not in_throwaway_guest():
        print("ide_e2e.py changes the Arduino tools folder: it runs in the test VM only")
        return 2
    if not shutil.which("arduino"):
        print("FAIL: the arduino package is not installed")
        return 1
    narrow_the_avr_tools_link()
    set_up()
    try:
        return run(CASES.select(*parse_selection(argv[len(names):])), results="arduino_ide.json")
    finally:
        if _display is not None:
            _display.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
