"""Debian's Arduino IDE against a simulated Kolbix Fjord (ATMEGA32U4) in the test VM: the IDE
builds a sketch with the installed package and uploads it through the loader, then through
kolbix_flash. The IDE itself runs without a display every time; the loader gets a private Xvfb.

usage: ide_e2e.py KOLBIX KOLBIX_POST_COMPILE KOLBIX_REBOOT KOLBIX_FLASH E2E_EXPECTED_FLASH [CASE...]"""
import contextlib
import os
import shutil
import subprocess
import sys
import time

import real_loader
from caserunner import Cases, check, parse_selection, run
from loaderbed import ExpectedFlash
from testbed import Sim, poll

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
NOBODY = 65534
# Printed as the wait begins, and as it ends.
NO_RUNNING_BOARD = "kolbix_flash: no running board to ask into its bootloader"
NO_BOARD_CAME = "failed (exit code 3): no board came within the timeout"
PERMISSION_HINT = "but this user has no permission to open it."
TOO_LARGE = "the file contains data beyond the maximum usable address of this board"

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


def ide_command(sketch, upload_with, as_nobody=False, prefs=()):
    """One `arduino --upload` as a user starts it from a terminal without a display."""
    owner = "nobody" if as_nobody else "root"
    build = os.path.join(WORK, "build-%s-%s" % (sketch, owner))
    home = os.path.join(WORK, "ide-home-" + owner)
    results = os.environ.get("KOLBIX_VM_RESULTS", WORK)
    for d in (build, home):
        os.makedirs(d, exist_ok=True)
        if as_nobody:
            os.chown(d, NOBODY, NOBODY)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # In the emulated guest the JVM died in about one IDE run in thirty, always at the
    # entry of a method its first compiler had made (SIGSEGV or SIGILL), the kind of code that
    # tiered compilation patches and throws away once the second compiler has a faster copy.
    # Stopping at the first compiler (nothing recompiled) ran 90 uploads without one; the
    # vector instructions stay off as they were when that was measured.
    env["JAVA_TOOL_OPTIONS"] = (
        "-Duser.home=%s -XX:TieredStopAtLevel=1 -XX:UseAVX=0 -XX:ErrorFile=%s/hs_err_%%p.log"
        % (home, home if as_nobody else results))
    # Verbose builds, so that the post-build hook's own text reaches the output when it fails.
    command = ["arduino", "--upload", "--verbose-upload", "--verbose-build",
               "--board", "kolbix:avr:fjord:upload_with=" + upload_with,
               "--pref", "sketchbook.path=" + SKETCHBOOK, "--pref", "build.path=" + build]
    for pref in prefs:
        command += ["--pref", pref]
    command += [os.path.join(HERE, "sketches", sketch, sketch + ".ino")]
    if as_nobody:
        command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                   "--"] + command
    output = os.path.join(results, "ide-%s-%s-%s.out" % (sketch, upload_with, owner))
    return command, env, output, os.path.join(build, sketch + ".ino.hex")


def ide_upload(sketch, upload_with, prefs=()):
    command, env, output, hex_path = ide_command(sketch, upload_with, prefs=prefs)
    t = time.monotonic()
    r = subprocess.run(command, env=env, capture_output=True, text=True, timeout=240)
    took = time.monotonic() - t
    with open(output, "w") as f:
        f.write(r.stdout + r.stderr)
    return r, took, hex_path


@contextlib.contextmanager
def platform_local_line(line):
    """A line the user adds to platform.local.txt, gone again after the case."""
    path = os.path.join(SKETCHBOOK, "hardware", "kolbix", "avr", "platform.local.txt")
    with open(path) as f:
        kept = f.read()
    try:
        with open(path, "a") as f:
            f.write(line + "\n")
        yield
    finally:
        with open(path, "w") as f:
            f.write(kept)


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
        # The loader's operation ends once it has seen the new program start, a little after
        # the board runs it; a build handed over before then is told the loader is busy.
        check(poll(lambda: real_loader.status().get("state") == "0", 60), "never idle again")
        loader.settle()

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


@case
def no_board_within_the_wait_fails_the_ide_with_kolbix_flash_text():
    check(not loaders_running(), "a loader still runs: %s" % loaders_running())
    with platform_local_line("tools.kolbix_flash.timeout=3"):
        r, took, _ = ide_upload("KolbixBlink", "kolbix_flash")
    output = r.stdout + r.stderr
    check(r.returncode != 0, "the IDE reported success: %s" % output[-1500:])
    check(NO_RUNNING_BOARD in output and NO_BOARD_CAME in output,
          "kolbix_flash's text is not in the IDE's output: %s" % output[-1500:])
    check("--timeout 3 " in output, "the wait from platform.local.txt did not reach the pattern")


@case
def sketch_past_the_code_size_is_refused_by_kolbix_flash_in_the_ide():
    """The IDE's size check is what normally stops a sketch too large for the board. With the
    limit raised to the chip's whole flash (a board entry edited, or --pref), a sketch that
    reaches into the bootloader's space gets to the tool, which refuses it before writing, and
    the IDE fails with its text."""
    check(not loaders_running(), "a loader still runs: %s" % loaders_running())
    # The table sketch and this much more land between the code size (32256) and the chip's
    # 32768 bytes: past what the bootloader takes, yet within what the linker allows.
    flags = "compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__ -DKOLBIX_PAD=4200"
    with Sim("idelarge", "--model", MODEL, "--start", "program") as s, platform_local_line(flags):
        check(s.tty(), "no serial port")
        r, _, hex_path = ide_upload("KolbixTable", "kolbix_flash",
                                    prefs=["upload.maximum_size=32768"])
        output = r.stdout + r.stderr
        check(r.returncode != 0, "the IDE reported success: %s" % output[-1500:])
        check(TOO_LARGE in output, "kolbix_flash's refusal is not in the IDE's output: %s" %
              output[-1500:])
        check(not [e for e in s.events("report") if e["kind"] != "reboot"],
              "the board got blocks of the file")


@case
def permission_hint_reaches_the_ide_of_a_user_without_access():
    """A user whose IDE may not open the board's node reads the hint in the IDE's output while
    kolbix_flash waits; once the node is opened to them, the same upload goes through."""
    check(not loaders_running(), "a loader still runs: %s" % loaders_running())
    with Sim("ideperm", "--model", MODEL, "--start", "bootloader") as s:
        node = s.hidraw()
        check(node, "no hidraw node")
        os.chmod(node, 0o600)
        before = program_attaches(s)
        command, env, output, hex_path = ide_command("KolbixTable", "kolbix_flash", as_nobody=True)
        with open(output, "w") as out:
            ide = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            def said():
                with open(output) as f:
                    return f.read()
            told = poll(lambda: PERMISSION_HINT in said() or ide.poll() is not None, 240, step=0.2)
            check(told and PERMISSION_HINT in said(),
                  "no permission hint in the IDE's output: %s" % said()[-1500:])
            os.chmod(node, 0o666)
            rc = ide.wait(240)
        finally:
            if ide.poll() is None:
                ide.kill()
                ide.wait()
        check(rc == 0, "IDE status %d after the node was opened: %s" % (rc, said()[-1500:]))
        ok, _ = programmed(s, hex_path, before)
        check(ok, "the flash differs from the file: %s" % s.events("report")[-3:])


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
