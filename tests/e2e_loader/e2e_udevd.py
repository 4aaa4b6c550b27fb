"""The real loader with udevd running in the test VM (udevd_run.sh starts it, with the
project's rules installed): the loader listens to udevd's messages, and a bootloader that
arrives is announced by them and programmed in automatic mode. Prints one line per case and a
closing "N passed, M failed".

usage: e2e_udevd.py KOLBIX E2E_EXPECTED_FLASH"""
import os
import subprocess
import sys

from caserunner import Cases, check, run
from e2e_loader import Bed, mark_dirty, program_model
from loaderbed import Display
from uevent_sockets import UDEV_GROUP, uevent_groups

ARRIVED = "hot-plug: HID device arrived"
NOBODY = 65534
NOBODY_WRAPPER = "/tmp/kolbix-as-nobody"


def write_nobody_wrapper(kolbix):
    """A program that starts kolbix as uid 65534 in the home Kolbix made for it as root."""
    with open(NOBODY_WRAPPER, "w") as f:
        f.write('#!/bin/sh\nchown -R %d:%d "$PWD" || exit 1\n'
                'exec setpriv --reuid=%d --regid=%d --clear-groups -- %s\n' % (
                    NOBODY, NOBODY, NOBODY, NOBODY, kolbix))
    os.chmod(NOBODY_WRAPPER, 0o755)


def udevd_settled():
    """Returns once udevd has worked through every event the kernel has sent so far."""
    settle = subprocess.run(["udevadm", "settle", "--timeout=180"],
                            env=dict(os.environ, SYSTEMD_IGNORE_CHROOT="1"))
    check(settle.returncode == 0, "udevd did not settle")


def rules_run(sim):
    """Returns once the board's node is there and udevd has run the rules for it: only then
    may a user's loader open it."""
    check(sim.hidraw(60) is not None, "the board's node did not appear")
    udevd_settled()


def udevd_done(loader):
    """Returns once udevd has worked through every event so far and the loader has taken every
    message udevd sent about them. Under load udevd can be many seconds behind the kernel: the
    loader may have programmed a board (opened at a poll tick) before udevd's message about its
    arrival comes, and a board plugged in while udevd is still busy with the last one waits for
    its rules behind that one's events."""
    udevd_settled()
    # Its messages are in the loader's socket now. The loader serves that socket and the
    # remote control in one loop, and the second request is read after the first has been
    # answered: by then the loop has taken whatever was waiting.
    for _ in range(2):
        check(status_answered(loader), "the loader does not answer")


STATUS_CLIENT = """import socket, sys
with socket.create_connection(("127.0.0.1", 3149), 30) as s:
    s.settimeout(30)
    s.sendall(b"status\\n")
    data = b""
    while not data.endswith(b"EOT\\n"):
        chunk = s.recv(4096)
        if not chunk:
            sys.exit(1)
        data += chunk
"""


def status_answered(loader):
    """Whether the loader answered a status request; sent as the loader's user, since the
    loader serves no other."""
    uid = os.stat("/proc/%d" % loader.proc.pid).st_uid
    if uid == os.getuid():
        return loader.status() is not None
    as_user = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--"]
    return subprocess.run(as_user + ["/usr/bin/python3", "-c", STATUS_CLIENT]).returncode == 0


def announced_and_opened_after(loader, mark, model):
    """Checks that udevd's message about the board reached the loader; tells whether the board
    was opened after that message ("message") or before it, by a poll tick ("poll")."""
    udevd_done(loader)
    lines = loader.since(mark)
    check(ARRIVED in lines, "model %d: no hot-plug line: %s" % (model, lines[:6]))
    online = next(i for i, line in enumerate(lines) if line.startswith("Device came online"))
    return "message" if ARRIVED in lines[:online] else "poll"


CASES = Cases()


@CASES.case
def loader_listens_to_udevd(bed):
    loader = bed.loader(auto=True, fresh=True)
    groups = uevent_groups(loader.proc.pid)
    check(groups == [UDEV_GROUP], "uevent sockets of the loader in groups %s" % groups)


@CASES.case
def arrivals_announced_and_programmed(bed):
    # Whether the message or the 250 ms poll opens the board first is a race the loader wins
    # either way; the figures tell how often the message did.
    first = []
    for model in (27, 32, 25):
        loader = bed.loader(auto=True)
        udevd_done(loader)
        mark = loader.mark()
        program_model(bed, model, True)
        first.append(announced_and_opened_after(loader, mark, model))
    print("  board opened first after: %s" % ", ".join(first))


@CASES.case
def unprivileged_loader_waits_for_the_rules(bed):
    # udevd_run.sh's rule opens the bootloader's node to everyone, standing in for the access
    # tag, which needs a seat manager the guest lacks. Until udevd has run it the node is
    # root's, so a user's loader can only open it once the rules are through.
    bed.stop()  # one loader at a time may hold the boards
    first = []
    user_bed = Bed(NOBODY_WRAPPER, bed.helper, bed.display)
    try:
        for model in (27, 32):
            loader = user_bed.loader(auto=True)
            check(os.stat("/proc/%d" % loader.proc.pid).st_uid == NOBODY,
                  "the loader does not run as uid %d" % NOBODY)
            udevd_done(loader)
            mark = loader.mark()
            program_model(user_bed, model, True, after_plug=rules_run)
            first.append(announced_and_opened_after(loader, mark, model))
            # A refused open on a tick before the rules ran is only logged; the box comes
            # after a refusal that lasts.
            told = [line for line in loader.since(mark) if line.startswith("no permission")]
            check(not told, "model %d: the user was told: %s" % (model, told))
    finally:
        user_bed.stop()
    print("  board opened first after: %s" % ", ".join(first))


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    write_nobody_wrapper(argv[1])
    with Display() as display:
        bed = Bed(argv[1], argv[2], display)
        try:
            return run(CASES.select(), args=(bed,), on_failure=mark_dirty(bed))
        finally:
            bed.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
