"""A simulated board inside the test VM: a kolbix_sim started with its state in /tmp/sim-NAME,
its nodes found by its USB serial number, its event log and memories read."""
import glob
import json
import os
import subprocess

from testbed.polling import poll
from testbed.processes import StopOnExit, stop

BUILD = os.environ.get("KOLBIX_BUILD_DIR", "")
SIM = os.path.join(BUILD, "tests/sim/kolbix_sim")
SIMCTL = os.path.join(BUILD, "tests/sim/kolbix_simctl")


def usb_parent(sys_path):
    p = os.path.realpath(sys_path)
    while p != "/" and not os.path.exists(os.path.join(p, "idVendor")):
        p = os.path.dirname(p)
    return p if p != "/" else None


def attr(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


class Sim(StopOnExit):
    def __init__(self, name, *args):
        self.name = name
        self.dir = "/tmp/sim-" + name
        os.makedirs(self.dir, exist_ok=True)
        for f in ("ready", "events.jsonl"):
            if os.path.exists(os.path.join(self.dir, f)):
                os.unlink(os.path.join(self.dir, f))
        self.serial = "KSIM" + name
        out = open(os.path.join(self.dir, "sim.out"), "ab")
        self.proc = subprocess.Popen([SIM, "--dir", self.dir, "--name", name] + [str(a) for a in args],
                                     stdout=out, stderr=out)
        if not poll(lambda: os.path.exists(os.path.join(self.dir, "ready")) or self.proc.poll() is not None):
            raise RuntimeError("simulator %s did not start" % name)
        if self.proc.poll() is not None:
            raise RuntimeError("simulator %s failed: %s" % (name, open(os.path.join(self.dir, "sim.out")).read()))

    def ctl(self, *words):
        r = subprocess.run([SIMCTL, self.dir] + [str(w) for w in words], capture_output=True, text=True)
        return r.stdout.strip()

    def stop(self):
        stop(self.proc)

    def events(self, kind=None):
        out = []
        try:
            with open(os.path.join(self.dir, "events.jsonl")) as f:
                for line in f:
                    e = json.loads(line)
                    if kind is None or e["event"] == kind:
                        out.append(e)
        except FileNotFoundError:
            pass
        return out

    def wait_event(self, kind, timeout=10.0, **match):
        def found():
            for e in self.events(kind):
                if all(e.get(k) == v for k, v in match.items()):
                    return e
            return None
        return poll(found, timeout)

    def wait_taken(self, count, timeout=5.0):
        """Waits until count write reports have been dealt with (taken, refused or stalled).
        The host's write() returns as soon as the board has the data, a moment before the
        board has stored and logged it."""
        kinds = ("report", "bad_report", "stall")
        return poll(lambda: len([e for e in self.events() if e["event"] in kinds]) >= count, timeout)

    def memory(self, which):
        with open(os.path.join(self.dir, which + ".bin"), "rb") as f:
            return f.read()

    # --- host-side nodes, found by the USB serial number ---
    def find_hidraw(self):
        for h in sorted(glob.glob("/sys/class/hidraw/hidraw*")):
            ue = attr(h + "/device/uevent") or ""
            if ("HID_UNIQ=" + self.serial) in ue.split("\n"):
                node = "/dev/" + os.path.basename(h)
                if os.path.exists(node):
                    return node
        return None

    def hidraw(self, timeout=10.0):
        return poll(self.find_hidraw, timeout)

    def find_tty(self):
        for t in sorted(glob.glob("/sys/class/tty/ttyACM*")):
            p = usb_parent(t + "/device")
            if p and attr(p + "/serial") == self.serial and os.path.exists("/dev/" + os.path.basename(t)):
                return "/dev/" + os.path.basename(t)
        return None

    def tty(self, timeout=10.0):
        return poll(self.find_tty, timeout)

    def find_disk(self):
        for b in sorted(glob.glob("/sys/block/sd*")):
            p = usb_parent(b + "/device")
            if p and attr(p + "/serial") == self.serial and os.path.exists("/dev/" + os.path.basename(b)):
                return "/dev/" + os.path.basename(b)
        return None

    def usb_device(self):
        """sysfs folder of the board's USB device while attached, else None."""
        for d in glob.glob("/sys/bus/usb/devices/*"):
            if attr(d + "/serial") == self.serial and attr(d + "/idVendor") == "16c0":
                return d
        return None
