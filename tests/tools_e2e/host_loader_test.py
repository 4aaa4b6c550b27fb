"""The build tools against the real loader on this machine (no boards needed): run inside a
network namespace of its own, so that the remote-control ports are the test's alone, with a
private Xvfb. Prints one line per case and a closing "N passed, M failed".

usage: host_loader_test.py KOLBIX KOLBIX_POST_COMPILE KOLBIX_REBOOT"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

import real_loader
from caserunner import Cases, check, run

KOLBIX, POST_COMPILE, REBOOT = sys.argv[1:4]
FIXTURE = "arm-mk20dx256"
GIVE_UP = ("Kolbix did not respond to a USB-based request to automatically reboot.\n"
           "Please press the PROGRAM MODE BUTTON on your Kolbix to upload your sketch.\n")
CASES = Cases()
case = CASES.case
WORK = tempfile.mkdtemp(prefix="kolbix-tools-")


def build_folder(path=None):
    fixtures = os.path.join(os.environ["KOLBIX_SOURCE_DIR"], "firmware/fixtures")
    path = path or os.path.join(WORK, "build")
    os.makedirs(path, exist_ok=True)
    for ext in ("hex", "elf"):
        with open(os.path.join(fixtures, "%s.%s" % (FIXTURE, ext)), "rb") as src, \
                open(os.path.join(path, "blink." + ext), "wb") as dst:
            dst.write(src.read())
    return path


def tools_folder():
    """The loader (behind a wrapper that notes its pid) and the reboot tool side by side."""
    path = os.path.join(WORK, "tools dir")
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "kolbix"), "w") as f:
        f.write("#!/bin/sh\necho $$ > '%s/kolbix.pid'\nexec '%s'\n" % (path, KOLBIX))
    os.chmod(os.path.join(path, "kolbix"), 0o755)
    link = os.path.join(path, "kolbix_reboot")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(REBOOT, link)
    return path


def post_compile(*args, env=None, timeout=60):
    return subprocess.run([POST_COMPILE] + list(args), capture_output=True, text=True,
                          timeout=timeout, env=env)


def end_started_loader(tools):
    pid_file = os.path.join(tools, "kolbix.pid")
    try:
        pid = int(open(pid_file).read())
    except (OSError, ValueError):
        return
    os.unlink(pid_file)
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        return
    # Until it has exited it holds the single-instance guard, and the next case's loader would
    # end at once: so wait for the exit itself (a zombie holds nothing). A loader that does not
    # close on the signal is a fault of its own; it is killed so that the next case runs alone.
    if not wait_until_exited(pid, 60):
        os.kill(pid, 9)
        wait_until_exited(pid, 60)
        check(False, "the started loader did not close within 60 s of SIGTERM")


def wait_until_exited(pid, seconds):
    def exited():
        try:
            return open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if exited():
            return True
        time.sleep(0.05)
    return exited()


@case
def with_the_loader_running(display):
    path = build_folder()
    with real_loader.RealLoader(KOLBIX, real_loader.loader_environment(display, WORK)):
        times = []
        for i in range(30):
            t = time.monotonic()
            r = post_compile("-file=blink", "-path=" + path)
            times.append(time.monotonic() - t)
            check(r.returncode == 0 and r.stdout == "", "run %d: %d %r" % (i, r.returncode, r.stdout))
        st = real_loader.status()
        check(st.get("auto") == "1" and st.get("readable") == "1" and st.get("dir") == path + "/"
              and st.get("file") == "blink.hex", st)
        r = post_compile("-file=nothere", "-path=" + path)
        check(r.returncode == 1 and r.stdout == "Kolbix Loader could not find the file nothere\n",
              "missing file: %d %r" % (r.returncode, r.stdout))
        first, rest = times[0], sorted(times[1:])
        print("  kolbix_post_compile with the loader running: first run (auto:on sent) %.1f ms; "
              "then median %.1f ms, max %.1f ms of %d" % (
                  first * 1000, rest[len(rest) // 2] * 1000, rest[-1] * 1000, len(rest)))


@case
def without_a_loader_and_without_the_tools_folder(display):
    check(not real_loader.banner_on_port(), "a loader is running")
    r = post_compile("-file=blink", "-path=" + build_folder())
    check(r.returncode == 1, "status %d" % r.returncode)
    check(r.stdout.startswith("Opening Kolbix Loader...\nTools directory is unknown!\n\n"
                              "This error should never happen (when using Arduino).  "), repr(r.stdout))
    check(r.stdout.endswith("       <toolspath> - The directory where the Kolbix Loader is "
                            "located\n\n"), repr(r.stdout[-120:]))


@case
def starts_the_loader_and_goes_on(display):
    # The tool looks for the loader it started 20 times 100 ms apart. A loader that answers
    # within them gets the file; one whose cold start takes longer (a loaded machine) gets
    # nothing, the tool says it found none, and the loader keeps running. Both are the tool's
    # promise; which one happens depends on the machine's load alone.
    tools = tools_folder()
    env = real_loader.loader_environment(display, WORK)
    not_found = ("Unable find Kolbix Loader.  Is the Kolbix Loader application running?\n"
                 "Is a firewall (eg, ZoneAlarm) blocking localhost communication?\n")
    try:
        t = time.monotonic()
        r = post_compile("-file=blink", "-path=" + build_folder(), "-tools=" + tools, env=env)
        took = time.monotonic() - t
        went_on = r.returncode == 0
        expected = "Opening Kolbix Loader...\n" + ("" if went_on else not_found)
        check(r.returncode in (0, 1) and r.stdout == expected,
              "status %d: %r" % (r.returncode, r.stdout))
        check(real_loader.wait_for_banner(60), "the started loader never answered")
        check(os.path.exists(os.path.join(tools, "kolbix.pid")),
              "the answer is not the started loader's")
        st = real_loader.status()
        if went_on:
            check(st.get("auto") == "1" and st.get("file") == "blink.hex", st)
            print("  started the loader and handed the file over in %.2f s" % took)
        else:
            check(st.get("auto") == "0" and st.get("file") != "blink.hex", st)
            print("  the started loader answered after the tool's 20 tries (%.2f s)" % took)
    finally:
        end_started_loader(tools)


def free_display_name():
    """A display name that nothing answers on: no server socket of that number here (this
    namespace has no abstract ones but the test's own Xvfb)."""
    number = 90
    while os.path.exists("/tmp/.X11-unix/X%d" % number):
        number += 1
    return ":%d" % number


@case
def a_started_loader_that_cannot_open_its_window(display):
    # Without a display the started loader never answers: after the firewall lines the tool
    # names the command that programs the board from the terminal; with a display named (one
    # that does not answer either), it says nothing more.
    tools = tools_folder()
    path = build_folder()
    not_found = ("Opening Kolbix Loader...\nUnable find Kolbix Loader.  Is the Kolbix Loader "
                 "application running?\nIs a firewall (eg, ZoneAlarm) blocking localhost "
                 "communication?\n")
    hint = ("No display for the loader's window: program the board with '%s/kolbix_flash' "
            "%s/blink.hex\n" % (tools, path))
    for name, display_names, expected in (
            ("no display", {}, not_found + hint),
            ("empty names", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, not_found + hint),
            ("DISPLAY set", {"DISPLAY": free_display_name()}, not_found)):
        env = real_loader.loader_environment(display, WORK)
        for variable in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(variable, None)
        env.update(display_names)
        try:
            r = post_compile("-file=blink", "-path=" + path, "-tools=" + tools, env=env)
            check(r.returncode == 1 and r.stdout == expected,
                  "%s: status %d: %r" % (name, r.returncode, r.stdout))
        finally:
            end_started_loader(tools)


@case
def hands_over_to_the_reboot_tool(display):
    tools = tools_folder()
    with real_loader.RealLoader(KOLBIX, real_loader.loader_environment(display, WORK)):
        r = post_compile("-file=blink", "-path=" + build_folder(), '-tools="%s/"' % tools,
                         "-reboot")
        # No board on this machine: the reboot tool, now in the process, asks nothing and
        # gives up after its 50 status reads.
        check(r.returncode == 0 and r.stdout == GIVE_UP, "status %d: %r" % (r.returncode, r.stdout))
        log = open(os.path.join(WORK, "kolbix.log")).read()
        check(log.count('remote cmd: "status"') >= 51, "the reboot tool did not poll the loader")


@case
def a_file_at_the_longest_path(display):
    # A "dir:" line of 4091 bytes.
    path = build_folder(real_loader.deepest_folder(os.path.join(WORK, "deep"), "blink.hex"))
    with real_loader.RealLoader(KOLBIX, real_loader.loader_environment(display, WORK)):
        r = post_compile("-file=blink", "-path=" + path)
        check(r.returncode == 0 and r.stdout == "", "post-compile: %d %r" % (r.returncode, r.stdout))
        st = real_loader.status()
        check(st.get("dir") == path + "/" and st.get("file") == "blink.hex"
              and st.get("readable") == "1" and st.get("auto") == "1",
              "status: %r" % {k: v[-40:] for k, v in st.items()})
        # No board on this machine: the reboot tool reads the report 50 times, then gives up.
        r = subprocess.run([REBOOT], capture_output=True, text=True, timeout=120)
        check(r.returncode == 0 and r.stdout == GIVE_UP, "reboot: %d %r" % (r.returncode, r.stdout))


def kolbix_board_attached():
    """A real board on this machine would be asked to reboot and then programmed with the test
    firmware; the test stays away from it."""
    for vendor in glob.glob("/sys/bus/usb/devices/*/idVendor"):
        try:
            if open(vendor).read().strip() == "16c0":
                return True
        except OSError:
            pass
    return False


def main():
    if kolbix_board_attached():
        print("a board with vendor 16c0 is attached: skipped so as not to reprogram it")
        return 77
    display = real_loader.Display(WORK)
    try:
        return run(CASES.select(), args=(display.name,))
    finally:
        display.stop()
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
