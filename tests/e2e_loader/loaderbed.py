"""Driving the real loader inside the test VM the way a user would: a private X server, kolbix
with a fresh home and its log in a file, clicks on its tool bar, answers to its message boxes,
its remote-control status, and the flash a programmed board must end up with.

    with Display() as display, Kolbix(KOLBIX, display, firmware=fw) as loader:
        loader.click("auto")
        loader.wait_line("Auto mode: enabled")

Simulated boards, poll and hex_text come from the test bed's package (tests/vm/testbed)."""
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

# Sim and hex_text are here for the cases that take everything from this harness.
from testbed import Sim, StopOnExit, hex_text, poll, stop  # noqa: F401

# The nine bootloader models: code size, block size, the fixture built for the chip.
MODELS = {
    25: (15872, 128, "avr-at90usb162"),
    26: (64512, 256, "avr-at90usb646"),
    27: (32256, 128, "avr-atmega32u4"),
    28: (130048, 256, "avr-at90usb1286"),
    29: (131072, 1024, "arm-mk20dx128"),
    30: (262144, 1024, "arm-mk20dx256"),
    31: (524288, 1024, "arm-arm512k"),
    32: (63488, 512, "arm-mkl26z64"),
    33: (262144, 1024, "arm-mk20dx256"),
}
AVR_MODELS = (25, 26, 27, 28)
# Report length as the host writes it, report id included.
REPORT_LENGTH = {128: 131, 256: 259, 512: 577, 1024: 1089}

# Tool bar buttons, as offsets into the main window: the window is placed exactly where the
# loader puts it (no window manager), and the tools sit on one row under the menu bar.
TOOL_Y = 45
TOOL_X = {"open": 22, "program": 58, "reboot": 96, "auto": 147}

MAIN_TITLE = "Kolbix"
LOG_PREFIX = re.compile(r"^\d\d:\d\d:\d\d: ")
REMOTE_PORT = 3149


def source_dir():
    return os.environ.get("KOLBIX_SOURCE_DIR",
                          os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def fixture_path(name, suffix):
    return os.path.join(source_dir(), "firmware/fixtures", name + suffix)


def xdotool(display, *args, timeout=20):
    env = dict(os.environ, DISPLAY=display)
    try:
        r = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                           env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return r.stdout.strip() if r.returncode == 0 else None


class Display(StopOnExit):
    """A private Xvfb; the server picks a free display number and tells it through a pipe."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
             "1024x768x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def stop(self):
        stop(self.proc)


class Firmware:
    """The one firmware file the loader is pointed at. Contents are swapped by renaming a
    complete new file over it, so the loader never reads half a file, and each swap gets a
    new modification time, so the loader's change check always sees it."""

    def __init__(self, folder, name="firmware"):
        self.dir = folder.rstrip("/") + "/"
        self.name = name + ".hex"
        self.hex = self.dir + self.name
        self.elf = self.dir + name + ".elf"
        os.makedirs(self.dir, exist_ok=True)
        self._stamp = time.time_ns()

    def _replace(self, target, data):
        fd, temp = tempfile.mkstemp(dir=self.dir)
        os.fchmod(fd, 0o644)  # as a build leaves it: a loader of another user reads it too
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        self._stamp = max(self._stamp + 10_000_000, time.time_ns())
        os.utime(temp, ns=(self._stamp, self._stamp))
        os.replace(temp, target)

    def use_fixture(self, fixture):
        """The HEX file of a fixture, with its ELF file beside it."""
        with open(fixture_path(fixture, ".elf"), "rb") as f:
            self._replace(self.elf, f.read())
        with open(fixture_path(fixture, ".hex"), "rb") as f:
            self._replace(self.hex, f.read())
        return self

    def use_hex(self, text, elf=None):
        """A HEX file of our own; the ELF file goes, unless one is given."""
        if elf is None:
            if os.path.exists(self.elf):
                os.unlink(self.elf)
        else:
            with open(elf, "rb") as f:
                self._replace(self.elf, f.read())
        self._replace(self.hex, text.encode())
        return self

    def data_bytes(self):
        """The data bytes the HEX file holds, as the loader counts them when it reads it."""
        count = 0
        with open(self.hex, errors="replace") as f:
            for line in f:
                line = line.strip()
                if line.startswith(":") and line[7:9] == "00":
                    count += int(line[1:3], 16)
        return count

    def touch(self):
        self._stamp = max(self._stamp + 10_000_000, time.time_ns())
        os.utime(self.hex, ns=(self._stamp, self._stamp))


class Kolbix(StopOnExit):
    """The loader program with a home of its own. Its log (KOLBIX_LOG) is the main thing to
    watch; the lines are read without the time prefix."""

    def __init__(self, program, display, firmware=None, env=None, root=None):
        self.program = program
        self.display = display
        self.root = root or tempfile.mkdtemp(prefix="kolbix-home-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "run")
        self.log_path = os.path.join(self.root, "kolbix.log")
        for d in (self.config, self.runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        if firmware is not None:
            with open(os.path.join(self.config, "kolbix.conf"), "w") as f:
                f.write("dir=%s\nfile=%s\n" % (firmware.dir, firmware.name))
        self.env = dict(os.environ, DISPLAY=display.name, HOME=self.home,
                        XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime,
                        KOLBIX_LOG=self.log_path, NO_AT_BRIDGE="1")
        self.env.update(env or {})
        self.out = open(os.path.join(self.root, "kolbix.out"), "ab")
        self.proc = subprocess.Popen([program], env=self.env, cwd=self.root, stdout=self.out,
                                     stderr=self.out)
        self.window = poll(self._find_main_window, 60, 0.2)
        if not self.window:
            self.stop()
            raise RuntimeError("kolbix showed no main window:\n" + self.output()[-2000:])

    def _find_main_window(self):
        if self.proc.poll() is not None:
            raise RuntimeError("kolbix ended with %s:\n%s" % (self.proc.returncode,
                                                                self.output()[-2000:]))
        found = xdotool(self.display.name, "search", "--onlyvisible", "--name",
                        "^%s$" % MAIN_TITLE)
        return found.split()[0] if found else None

    def output(self):
        self.out.flush()
        with open(os.path.join(self.root, "kolbix.out"), errors="replace") as f:
            return f.read()

    def stop(self):
        stop(self.proc, 20)
        self.out.close()

    def alive(self):
        return self.proc.poll() is None

    # --- the log ---
    def lines(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return [LOG_PREFIX.sub("", line.rstrip("\n")) for line in f]
        except FileNotFoundError:
            return []

    def mark(self):
        """Position in the log; later searches can start there."""
        return len(self.lines())

    def find(self, wanted, after=0):
        """Index of the first line from `after` on that equals `wanted` (a text) or matches it
        (a compiled pattern), else None."""
        for i, line in enumerate(self.lines()[after:], after):
            if (wanted.search(line) if isinstance(wanted, re.Pattern) else line == wanted):
                return i
        return None

    def wait_line(self, wanted, after=0, timeout=30):
        """Index of the line once it is there; None after the time-out or once kolbix ended."""
        def seen():
            i = self.find(wanted, after)
            if i is None and not self.alive():
                return -1
            return i
        i = poll(lambda: seen(), timeout, 0.05)
        return None if i is None or i < 0 else i

    def since(self, after):
        return self.lines()[after:]

    # --- the firmware file ---
    def load_fixture(self, firmware, fixture, timeout=10):
        """Swaps a fixture in while the loader is idle and returns once the loader has read
        it: a mark taken afterwards cannot catch the loader noticing this change late."""
        return self._read_after(firmware, lambda: firmware.use_fixture(fixture), timeout)

    def load_hex(self, firmware, text, elf=None, timeout=10):
        """The same for HEX text of a case's own (see Firmware.use_hex)."""
        return self._read_after(firmware, lambda: firmware.use_hex(text, elf), timeout)

    def _read_after(self, firmware, swap, timeout):
        mark = self.mark()
        swap()
        read = re.compile(r'^File "%s"\. %d bytes, ' % (re.escape(firmware.name),
                                                        firmware.data_bytes()))
        i = self.wait_line(read, mark, timeout)
        if i is None:
            raise RuntimeError("the loader did not read the new %s: %s" % (
                firmware.name, self.since(mark)[-5:]))
        return i

    # --- the window ---
    def click(self, tool):
        xdotool(self.display.name, "mousemove", "--window", self.window, TOOL_X[tool], TOOL_Y,
                "click", "1")

    def box(self, title, timeout=20):
        """The visible window of that title (a message box), or None. A search ends with an
        error, at once, when a window it looks at goes away meanwhile (the loader's other
        windows come and go), so it is asked again until the time is up."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            found = xdotool(self.display.name, "search", "--sync", "--onlyvisible", "--name",
                            "^%s$" % re.escape(title), timeout=left)
            if found:
                return found.split()[0]
            time.sleep(0.1)

    def answer(self, title, key="Return", timeout=20):
        """Presses a key in the message box of that title: Return for its default button (OK),
        Escape for Cancel. False when no such box came up."""
        window = self.box(title, timeout)
        if not window:
            return False
        xdotool(self.display.name, "windowfocus", "--sync", window)
        xdotool(self.display.name, "key", "--window", window, key)
        return poll(lambda: not self.box_visible(title), 10, 0.1) is not None

    def box_text(self, title, timeout=20):
        """The message of the box of that title, or None. The message is a selectable label:
        Tab gives it the focus, which selects it all, and the selection is read back. Leaves
        the focus on the label, so close the box with Escape afterwards."""
        window = self.box(title, timeout)
        if not window:
            return None
        xdotool(self.display.name, "windowfocus", "--sync", window)
        env = dict(os.environ, DISPLAY=self.display.name)
        for _ in range(3):
            xdotool(self.display.name, "key", "--window", window, "Tab")
            time.sleep(0.3)
            try:
                r = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True,
                                   text=True, env=env, timeout=5)
            except subprocess.TimeoutExpired:
                continue
            if r.returncode == 0 and r.stdout.strip():
                return r.stdout
        return None

    def box_visible(self, title):
        return bool(xdotool(self.display.name, "search", "--onlyvisible", "--name",
                            "^%s$" % re.escape(title)))

    # --- the remote control ---
    def status(self, timeout=5):
        """The status report as a dict of its nine values, or None without a server."""
        try:
            with socket.create_connection(("127.0.0.1", REMOTE_PORT), timeout) as s:
                s.settimeout(timeout)
                data = b""
                s.sendall(b"status\n")
                while not data.endswith(b"EOT\n"):
                    chunk = s.recv(4096)
                    if not chunk:
                        return None
                    data += chunk
        except OSError:
            return None
        text = data.decode(errors="replace")
        body = text.split("\r\n", 1)[1] if "\r\n" in text else text
        values = {}
        for line in body.split("\n"):
            if ":" in line:
                key, value = line.split(":", 1)
                values[key] = value
        return values

    def remote(self, line, timeout=5):
        """Sends one request line; the reply line without its line end, or None."""
        try:
            with socket.create_connection(("127.0.0.1", REMOTE_PORT), timeout) as s:
                s.settimeout(timeout)
                data = b""
                s.sendall(line.encode() + b"\n")
                while data.count(b"\r\n") < 2:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
        except OSError:
            return None
        parts = data.decode(errors="replace").split("\r\n")
        return parts[1] if len(parts) > 1 else None


class ExpectedFlash:
    """What the board's flash must hold after the loader programmed `hex_path` into a chip of
    the model: computed by e2e_expected_flash with the firmware library's readers."""

    def __init__(self, helper, hex_path, model, workdir):
        code_size, block_size, _ = MODELS[model]
        self.block_size = block_size
        out = os.path.join(workdir, "expected-%d.bin" % model)
        r = subprocess.run([helper, hex_path, str(code_size), str(block_size), out],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("e2e_expected_flash: " + r.stderr)
        facts = json.loads(r.stdout)
        self.blocks = facts["blocks"]
        self.writer_blocks = facts["writer_blocks"]
        self.built_for = facts["built_for"]
        with open(out, "rb") as f:
            self.flash = f.read()

    def addresses(self):
        return [k * self.block_size for k in self.blocks]


def node_to_first_report(sim, timeout=20):
    """Milliseconds from the board's hidraw node appearing to its first block report, both seen
    from here on one clock; the USB enumeration before the node is the kernel's business. None
    when either did not happen in time."""
    node_at = report_at = None
    end = time.monotonic() + timeout
    events = os.path.join(sim.dir, "events.jsonl")
    while (node_at is None or report_at is None) and time.monotonic() < end:
        now = time.monotonic()
        if node_at is None and os.listdir("/sys/class/hidraw") and sim.find_hidraw():
            node_at = now
        if report_at is None:
            with open(events) as f:
                if '"kind":"block"' in f.read():
                    report_at = now
        time.sleep(0.001)
    if node_at is None or report_at is None:
        return None
    return max(0.0, report_at - node_at) * 1000


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return None if len(a) == len(b) else min(len(a), len(b))


def block_reports(events):
    return [e for e in events if e["event"] == "report" and e["kind"] == "block"]


def split_at(events, predicate):
    """The events before and after the first that matches."""
    for i, e in enumerate(events):
        if predicate(e):
            return events[:i], events[i + 1:]
    return events, []


def copy_for_results(path, name):
    out = os.environ.get("KOLBIX_VM_RESULTS")
    if out and os.path.exists(path):
        shutil.copy(path, os.path.join(out, name))
