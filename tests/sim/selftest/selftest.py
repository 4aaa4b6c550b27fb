"""Self-tests of the board simulator, run inside the test VM as root. Each case drives a
simulated board only with what any Linux program has: hidraw writes and ioctls, termios and
sysfs. Prints one line per case and a closing "N passed, M failed"."""
import errno
import fcntl
import os
import random
import select
import sys
import termios
import time
import tty
import zlib

from caserunner import Cases, check, parse_selection, run
from testbed import (Sim, attr, hidraw_descriptor, parse_descriptor, poll, send_feature,
                     usb_parent)

# usage: (code size, block size, layout); layouts are written out here once more on purpose,
# so that a slip in the simulator's own table shows up.
MODELS = {
    25: (15872, 128, "avr"), 26: (64512, 256, "avr"), 27: (32256, 128, "avr"),
    28: (130048, 256, "paged"), 29: (131072, 1024, "arm"), 30: (262144, 1024, "arm"),
    31: (524288, 1024, "arm"), 32: (63488, 512, "arm"), 33: (262144, 1024, "arm"),
}
REBOOT = 0xFFFFFF
UPDATER_START = 0xC0DEB002
HID_REBOOT_CODE = bytes([0xA9, 0x45, 0xC2, 0x6B])
WRITER_PROGRAM = bytes([
    0xF8, 0x94, 0xCC, 0x27, 0xDD, 0x27, 0xE6, 0xE3, 0xF0, 0xE0, 0x85, 0x91, 0x95, 0x91, 0x24,
    0xE0, 0x32, 0xE0, 0x41, 0xE0, 0xC1, 0xBD, 0xD2, 0xBD, 0x4F, 0xBB, 0x00, 0xB5, 0x15, 0x91,
    0x01, 0x17, 0x29, 0xF0, 0x10, 0xBD, 0x2F, 0xBB, 0x3F, 0xBB, 0xF9, 0x99, 0xFE, 0xCF, 0x21,
    0x96, 0x01, 0x97, 0x89, 0xF7, 0x0C, 0x94])

CASES = Cases()
case = CASES.case


def report(model, address, block=None):
    """The write report as the loader sends it, report id 0 included."""
    code, bs, layout = MODELS[model]
    block = bytes(bs) if block is None else block
    if layout == "avr":
        head = bytes([0, address & 0xFF, (address >> 8) & 0xFF])
    elif layout == "paged":
        head = bytes([0, (address >> 8) & 0xFF, (address >> 16) & 0xFF])
    else:
        head = bytes([0]) + address.to_bytes(4, "little") + bytes(60)
    return head + block


def open_node(node):
    return os.open(node, os.O_RDWR)


def write_error(fd, data):
    """errno of a failed write, or None when it was taken whole."""
    try:
        n = os.write(fd, data)
        return None if n == len(data) else "short"
    except OSError as e:
        return e.errno


def bcd_device(node):
    p = usb_parent("/sys/class/hidraw/%s/device" % os.path.basename(node))
    return attr(p + "/bcdDevice") if p else None


def hid_product(node):
    ue = attr("/sys/class/hidraw/%s/device/uevent" % os.path.basename(node)) or ""
    for line in ue.split("\n"):
        if line.startswith("HID_ID="):
            return line.split(":")[2][-4:].lower()
    return None


def is_bootloader(node):
    return node is not None and hid_product(node) == "0478"


def gone(sim, timeout=5.0):
    return poll(lambda: sim.usb_device() is None, timeout)


def rnd(n, seed):
    return random.Random(seed).randbytes(n)


# ---------------------------------------------------------------- bootloader, all models

def bootloader_case(model):
    def run():
        code, bs, layout = MODELS[model]
        with Sim("m%d" % model, "--model", model, "--version", 101, "--program", "none") as s:
            node = s.hidraw()
            check(node, "no hidraw node")
            check(hid_product(node) == "0478", "product %s" % hid_product(node))
            check(bcd_device(node) == "0101", "bcdDevice %s" % bcd_device(node))
            page, usage, outputs = parse_descriptor(hidraw_descriptor(node))
            data_len = bs + (64 if layout == "arm" else 2)
            check((page, usage) == (0xFF9C, model), "page/usage %x/%d" % (page, usage))
            check(len(outputs) == 1 and outputs[0][1] == data_len, "outputs %s" % outputs)
            if model == 27:
                check(outputs[0][0] == 0x2D, "model 27 value usage %x" % outputs[0][0])
            first, last = rnd(bs, model), rnd(bs, model + 100)
            fd = open_node(node)
            for address, block in ((bs, first), (code - bs, last)):
                err = write_error(fd, report(model, address, block))
                check(err is None, "block write failed: %s" % err)
            write_error(fd, report(model, REBOOT))
            os.close(fd)
            check(gone(s), "still on USB after the reboot command")
            flash = s.memory("flash")
            check(len(flash) == code, "flash size %d" % len(flash))
            check(flash[bs:2 * bs] == first and flash[code - bs:] == last, "flash contents differ")
            check(flash[:bs] == b"\xff" * bs and flash[2 * bs:code - bs] == b"\xff" * (code - 3 * bs),
                  "flash changed outside the blocks")
            reports = [(e["kind"], e["address"], e["length"]) for e in s.events("report")]
            reboot_field = {"avr": 0xFFFF, "paged": 0xFFFF00, "arm": REBOOT}[layout]
            want = [("block", bs, data_len + 1), ("block", code - bs, data_len + 1),
                    ("reboot", reboot_field, data_len + 1)]
            check(reports == want, "reports %s" % reports)
            check(not s.events("bad_report"), "bad reports %s" % s.events("bad_report"))
    run.__name__ = "bootloader_model_%d" % model
    return run


for _m in sorted(MODELS):
    case(bootloader_case(_m))


@case
def bootloader_refuses_malformed_reports():
    with Sim("bad", "--model", 25, "--program", "none") as s:
        fd = open_node(s.hidraw())
        for data in (report(25, 0)[:100],                     # short
                     report(25, 0x0040),                      # not on a block
                     report(25, 0x3E00),                      # beyond the code size
                     report(25, 0xFFFF, b"\x01" * 128)):      # command with data
            check(write_error(fd, data) is None, "host write refused")
        os.close(fd)
        check(s.wait_taken(4), "reports not logged")
        reasons = [e["reason"] for e in s.events("bad_report")]
        check(len(reasons) == 4, "bad reports %s" % reasons)
        check("length 99" in reasons[0], reasons[0])
        check(s.memory("flash") == b"\xff" * 15872, "flash changed")
        check(s.usb_device() is not None, "board left USB")


@case
def four_boards_at_once():
    with Sim("p1", "--model", 25, "--program", "none") as a, \
            Sim("p2", "--model", 30, "--program", "none") as b, \
            Sim("p3", "--model", 25, "--start", "program") as c, \
            Sim("p4", "--model", 25, "--start", "program", "--program", "0x0482") as d:
        na, nb = a.hidraw(), b.hidraw()
        check(na and nb and na != nb, "nodes %s %s" % (na, nb))
        check(c.tty() and d.hidraw(), "program interfaces missing")
        udcs = {open(os.path.join(x.dir, "udc")).read() for x in (a, b, c, d)}
        check(len(udcs) == 4, "UDCs shared: %s" % udcs)
        fa, fb = open_node(na), open_node(nb)
        check(write_error(fa, report(25, 128, b"\xaa" * 128)) is None, "write a")
        check(write_error(fb, report(30, 1024, b"\xbb" * 1024)) is None, "write b")
        os.close(fa)
        os.close(fb)
        check(a.wait_taken(1) and b.wait_taken(1), "reports not logged")
        check(a.memory("flash")[128:256] == b"\xaa" * 128, "a's flash")
        check(b.memory("flash")[1024:2048] == b"\xbb" * 1024, "b's flash")
        check(b"\xaa" not in b.memory("flash") and b"\xbb" not in a.memory("flash"), "crossed")


# ---------------------------------------------------------------- program mode

def raw_tty(node):
    fd = os.open(node, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


def set_baud(fd, speed):
    a = termios.tcgetattr(fd)
    a[4] = a[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, a)


def read_report(fd, timeout=3.0):
    """One input report (hidraw gives one per read)."""
    r, _, _ = select.select([fd], [], [], timeout)
    return os.read(fd, 64) if r else b""


def read_some(fd, n, timeout=3.0):
    out = b""
    end = time.monotonic() + timeout
    while len(out) < n and time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], max(0, end - time.monotonic()))
        if not r:
            break
        out += os.read(fd, n - len(out))
    return out


@case
def program_serial_echo_and_134_baud():
    # No banner: a banner that reaches the port before raw mode is on would be echoed back by
    # the line discipline, and the board would echo that in turn, into the bytes read here.
    with Sim("ser", "--model", 26, "--start", "program", "--banner", "off") as s:
        node = s.tty()
        check(node, "no ttyACM")
        p = usb_parent("/sys/class/tty/%s/device" % os.path.basename(node))
        check(attr(p + "/idProduct") == "0483", "product %s" % attr(p + "/idProduct"))
        fd = raw_tty(node)
        os.write(fd, b"hello board")
        check(read_some(fd, 11) == b"hello board", "no echo")
        check(s.wait_event("serial_out", data=b"hello board".hex()), "serial_out not logged")
        check(s.ctl("send", b"from board".hex()) == "ok", "send refused")
        check(s.ctl("send", "+1").startswith("error"), "signed hex taken")
        check(read_some(fd, 10) == b"from board", "sent bytes not read")
        set_baud(fd, termios.B134)
        check(s.wait_event("reboot_request", via="serial"), "134 baud not taken")
        os.close(fd)
        node = s.hidraw()
        check(node and hid_product(node) == "0478", "bootloader did not come")
        check(s.wait_event("line_coding", baud=134), "line coding not logged")


def read_line(fd, timeout=3.0):
    out = b""
    while not out.endswith(b"\n"):
        more = read_some(fd, 1, timeout)
        if not more:
            break
        out += more
    return out


@case
def program_serial_banner_names_the_flash_crc():
    flash = bytearray(b"\xff" * MODELS[27][0])
    flash[0:5] = b"\x0c\x94\xff\x00\x01"   # an 0xFF inside the image counts
    flash[4096:4100] = b"\x11\x22\x33\x44"
    os.makedirs("/tmp/sim-banner", exist_ok=True)
    with open("/tmp/sim-banner/flash.bin", "wb") as f:
        f.write(flash)
    expected = b"kolbix-sim: running, flash crc32 0x%08x\r\n" % zlib.crc32(bytes(flash[:4100]))
    with Sim("banner", "--model", 27, "--start", "program", "--keep") as s:
        # The first banner may arrive before raw mode is set, and the line discipline would
        # turn its CR into a newline; the port keeps its termios from one open to the next, so
        # the second open reads the line as the board sent it.
        fd = raw_tty(s.tty())
        first = read_line(fd)
        os.close(fd)
        check(first.startswith(expected.rstrip()), "first open: %r" % first)
        fd = os.open(s.tty(), os.O_RDWR | os.O_NOCTTY)
        line = read_line(fd)
        check(line == expected, "second open: %r, expected %r" % (line, expected))
        # Repeated while the port is open, for a reader that flushed the first one away; and
        # a serial board echoes nothing by default, or a cooked tty's echo of a banner would
        # bounce between the two.
        os.write(fd, b"ping\n")
        again = read_line(fd, 5.0)
        os.close(fd)
        check(again == expected, "after a ping, %r instead of the next banner" % again)
        check(s.wait_event("serial_out", data=b"ping\n".hex()), "ping not logged")
        check(s.wait_event("line_state", dtr=0), "no DTR drop at close")


@case
def program_serial_0487_reboots_at_134_baud():
    with Sim("ser487", "--model", 27, "--start", "program", "--program", "0x0487") as s:
        node = s.tty()
        check(node, "no ttyACM")
        fd = raw_tty(node)
        set_baud(fd, termios.B134)
        os.close(fd)
        check(s.wait_event("reboot_request", via="serial"), "134 baud not taken")
        check(s.hidraw(), "bootloader did not come")


@case
def program_serial_ignores_requests_on_request():
    with Sim("serign", "--model", 25, "--start", "program", "--fault", "ignore-request on") as s:
        fd = raw_tty(s.tty())
        set_baud(fd, termios.B134)
        check(s.wait_event("fault", fault="ignore-request"), "no fault event")
        time.sleep(0.5)
        check(s.find_tty() and not s.find_hidraw(), "board rebooted anyway")
        os.close(fd)


def program_hid_case(pid):
    def run():
        with Sim("hid%x" % pid, "--model", 29, "--start", "program", "--program", "0x%04x" % pid) as s:
            node = s.hidraw()
            check(node and hid_product(node) == "%04x" % pid, "product %s" % (node and hid_product(node)))
            page, _, outputs = parse_descriptor(hidraw_descriptor(node))
            check(page == 0xFFC9 and outputs and outputs[0][1] == 32, "descriptor %x %s" % (page, outputs))
            fd = open_node(node)
            data = bytes(range(1, 33))
            check(os.write(fd, b"\0" + data) == 33, "output report")
            check(read_report(fd) == data, "no echo of the report")
            check(s.wait_event("stream_out", data=data.hex()), "stream_out not logged")
            s.ctl("send", "414243")
            check(read_report(fd) == b"ABC" + bytes(29), "sent report not read")
            send_feature(fd, b"\0\x01\x02\x03\x04")
            check(s.wait_event("feature", data="01020304"), "feature not logged")
            check(s.find_hidraw() == node, "wrong code rebooted the board")
            send_feature(fd, b"\0" + HID_REBOOT_CODE)
            check(s.wait_event("reboot_request", via="hid"), "reboot code not taken")
            os.close(fd)
            check(poll(lambda: is_bootloader(s.find_hidraw())), "bootloader did not come")
    run.__name__ = "program_hid_%04x" % pid
    return run


for _pid in (0x0482, 0x0485, 0x0486, 0x0488):
    case(program_hid_case(_pid))


@case
def program_0484_disk_ejects_then_reboots():
    SCSI_IOCTL_DOORUNLOCK, CDROMEJECT = 0x5381, 0x5309
    with Sim("disk", "--model", 27, "--start", "program", "--program", "0x0484") as s:
        disk = poll(s.find_disk, 15)
        check(disk, "no USB disk")
        node = s.hidraw()
        check(node and hid_product(node) == "0484", "no HID interface beside the disk")
        def open_disk():
            try:
                return os.open(disk, os.O_RDONLY | os.O_NONBLOCK)
            except OSError as e:  # the node shows up a moment before the disk can be opened
                if e.errno != errno.ENXIO:
                    raise
                return None
        d = poll(open_disk, 5)
        check(d, "the disk cannot be opened")
        fcntl.ioctl(d, SCSI_IOCTL_DOORUNLOCK)  # the host's sd locks a removable medium on open
        fcntl.ioctl(d, CDROMEJECT)
        os.close(d)
        check(s.wait_event("disk_ejected", 5), "ejection not seen")
        fd = open_node(node)
        send_feature(fd, b"\0" + HID_REBOOT_CODE)
        os.close(fd)
        check(s.wait_event("attach", mode="bootloader", reason="reboot_request"), "no bootloader")


@case
def button_unplug_plug():
    with Sim("btn", "--model", 28, "--start", "program") as s:
        check(s.tty(), "no serial port")
        check(s.ctl("button") == "ok", "button")
        check(s.hidraw(), "button did not bring the bootloader")
        check(s.ctl("unplug") == "ok" and gone(s), "unplug")
        check(s.ctl("plug", "program") == "ok" and s.tty(), "plug program")
        check(s.ctl("frobnicate").startswith("error"), "unknown command accepted")
        check(s.ctl("status").startswith("ok attached=1 mode=program"), s.ctl("status"))


# ---------------------------------------------------------------- faults

@case
def fault_stall_every_and_nth_write():
    with Sim("stall", "--model", 27, "--program", "none") as s:
        fd = open_node(s.hidraw())
        s.ctl("fault", "stall", "all")
        check(write_error(fd, report(27, 0)) == errno.EPIPE, "stall all: write not refused")
        check(write_error(fd, report(27, 0)) == errno.EPIPE, "stall all: second not refused")
        s.ctl("fault", "stall", "2")
        s.ctl("fault", "stall", "off")
        s.ctl("fault", "stall", "2")
        results = [write_error(fd, report(27, 128 * k)) for k in range(3)]
        check(results == [None, errno.EPIPE, None], "stall 2: %s" % results)
        os.close(fd)
        check(s.wait_taken(5), "reports not logged")
        check(len(s.events("stall")) == 3, "stall events %s" % s.events("stall"))
        check([e["address"] for e in s.events("report")] == [0, 256], "taken %s" % s.events("report"))


@case
def fault_delay_and_flash_timing():
    with Sim("slow", "--model", 30, "--program", "none") as s:
        fd = open_node(s.hidraw())
        s.ctl("fault", "delay", "200")
        t = time.monotonic()
        write_error(fd, report(30, 0))
        check(time.monotonic() - t >= 0.19, "delay 200 not felt")
        s.ctl("fault", "delay", "0")
        s.ctl("fault", "timing", "on")
        t = time.monotonic()
        for k in range(8):
            write_error(fd, report(30, 1024 * k))
        # 7 waits of 256 words x 65 us, 3 or 4 of them with a 14 ms sector erase.
        elapsed = time.monotonic() - t
        check(elapsed >= 7 * 0.01664 + 3 * 0.014, "timing model too fast: %.3f s" % elapsed)
        os.close(fd)


@case
def fault_scheduled_for_a_report():
    # Set while two reports are already taken: "at 2" is the fourth report, the one delay alone.
    with Sim("at", "--model", 27, "--program", "none") as s:
        fd = open_node(s.hidraw())
        results = [write_error(fd, report(27, 128 * k)) for k in range(2)]
        s.ctl("fault", "at", "2", "delay", "300")
        s.ctl("fault", "at", "3", "delay", "0")
        s.ctl("fault", "at", "1", "stall", "1")
        times = []
        for k in range(2, 6):
            t = time.monotonic()
            results.append(write_error(fd, report(27, 128 * k)))
            times.append(time.monotonic() - t)
        os.close(fd)
        check(results == [None, None, errno.EPIPE, None, None, None], "writes %s" % results)
        check(times[1] >= 0.29, "fourth report not held: %s" % times)
        check(s.wait_taken(6), "reports not logged")
        check("faults=none" in s.ctl("status"), "left over: %s" % s.ctl("status"))
        check([e["n"] for e in s.events("stall")] == [3], "stalls %s" % s.events("stall"))


@case
def fault_vanish_at_block():
    with Sim("van", "--model", 26, "--program", "none") as s:
        node = s.hidraw()
        s.ctl("fault", "vanish", "3")
        fd = open_node(node)
        results = [write_error(fd, report(26, 256 * k)) for k in range(3)]
        check(results[:2] == [None, None] and results[2] is not None, "writes %s" % results)
        check(gone(s), "still on USB")
        check(write_error(fd, report(26, 0)) is not None, "write after vanishing worked")
        os.close(fd)
        check(s.wait_event("fault", fault="vanish", n=3), "no vanish event")
        check(len(s.events("report")) == 2, "third report was taken")
        time.sleep(0.5)
        check(s.usb_device() is None, "came back")


@case
def fault_ignore_reboot():
    with Sim("ign", "--model", 32, "--fault", "ignore-reboot on") as s:
        fd = open_node(s.hidraw())
        write_error(fd, report(32, REBOOT))
        os.close(fd)
        check(s.wait_event("fault", fault="ignore-reboot"), "no event")
        time.sleep(0.6)
        check(s.find_hidraw(), "left the bootloader")


def updater_case(model):
    def run():
        with Sim("upd%d" % model, "--model", model, "--version", 101, "--program", "none") as s:
            fd = open_node(s.hidraw())
            write_error(fd, report(model, 0, rnd(MODELS[model][1], 7)))
            write_error(fd, report(model, UPDATER_START))
            os.close(fd)
            check(s.wait_event("detach", reason="updater"), "did not leave")
            check(s.wait_event("attach", reason="updater"), "did not come back")
            node = s.hidraw()
            check(node and bcd_device(node) == "0102", "version after updater %s" % (node and bcd_device(node)))
    run.__name__ = "updater_model_%d" % model
    return run


case(updater_case(29))
case(updater_case(32))


@case
def updater_faults_and_models_without_updater():
    with Sim("noupd", "--model", 30, "--program", "none") as s:
        fd = open_node(s.hidraw())
        write_error(fd, report(30, UPDATER_START))
        os.close(fd)
        check(s.wait_event("bad_report"), "start-updater taken by model 30")
        time.sleep(0.2)
        taken = [e for e in s.events() if e["event"] in ("report", "bad_report", "stall")]
        check(len(taken) == 1 and "n" in taken[0], "one report, one line: %s" % taken)
        check(s.find_hidraw(), "model 30 left USB")
    with Sim("updhang", "--model", 29, "--fault", "updater-hang on", "--program", "none") as s:
        fd = open_node(s.hidraw())
        write_error(fd, report(29, UPDATER_START))
        os.close(fd)
        check(s.wait_event("fault", fault="updater-hang"), "no hang event")
        time.sleep(1.0)
        check(s.usb_device() is None, "came back from a hanging updater")
    with Sim("updver", "--model", 32, "--fault", "updater-version 101", "--program", "none") as s:
        fd = open_node(s.hidraw())
        write_error(fd, report(32, UPDATER_START))
        os.close(fd)
        check(s.wait_event("attach", reason="updater"), "did not come back")
        check(bcd_device(s.hidraw()) == "0101", "version %s" % bcd_device(s.hidraw()))


def writer_image(model, eeprom, jump=None):
    code, bs, _ = MODELS[model]
    jump = code // 2 if jump is None else jump
    image = WRITER_PROGRAM + jump.to_bytes(2, "little") + len(eeprom).to_bytes(2, "little") + eeprom
    return image + b"\xff" * (-len(image) % bs)


def send_image(model, fd, image):
    bs = MODELS[model][1]
    for a in range(0, len(image), bs):
        check(write_error(fd, report(model, a, image[a:a + bs])) is None, "image block refused")
    write_error(fd, report(model, 0xFFFF if MODELS[model][2] == "avr" else 0xFFFF00))


@case
def eeprom_writer_runs_and_returns():
    data = rnd(300, 3)
    with Sim("eew", "--model", 27) as s:
        fd = open_node(s.hidraw())
        send_image(27, fd, writer_image(27, data))
        os.close(fd)
        e = s.wait_event("eeprom_writer")
        check(e and e["count"] == 300 and not e["overflow"], "writer event %s" % e)
        check(s.memory("eeprom")[:300] == data and s.memory("eeprom")[300:] == b"\xff" * 724, "EEPROM")
        check(s.wait_event("attach", reason="eeprom_writer"), "did not come back as bootloader")
        check(s.hidraw(), "no bootloader node")


@case
def eeprom_writer_faults():
    with Sim("eejump", "--model", 28, "--program", "none") as s:
        fd = open_node(s.hidraw())
        send_image(28, fd, writer_image(28, b"\x01\x02", jump=0x1000))
        os.close(fd)
        check(s.wait_event("fault", fault="writer-bad-jump"), "bad jump not noticed")
    with Sim("eehang", "--model", 25, "--fault", "writer-hang on", "--program", "none") as s:
        fd = open_node(s.hidraw())
        send_image(25, fd, writer_image(25, b"\x05"))
        os.close(fd)
        check(s.wait_event("fault", fault="writer-hang"), "no hang event")
        check(s.memory("eeprom")[0] == 5, "EEPROM not written before the hang")
        time.sleep(0.8)
        check(s.usb_device() is None, "came back from a hanging writer")


@case
def fault_back_to_bootloader_after_reboot():
    with Sim("soon", "--model", 31, "--fault", "back-to-bootloader 300") as s:
        fd = open_node(s.hidraw())
        write_error(fd, report(31, REBOOT))
        os.close(fd)
        back = s.wait_event("attach", reason="back-to-bootloader")
        left = s.wait_event("detach", reason="reboot")
        check(back and left, "did not come back")
        check(back["t_ms"] - left["t_ms"] >= 295, "back after %.0f ms" % (back["t_ms"] - left["t_ms"]))
        check(not s.find_tty(), "program ran")


@case
def descriptor_variants():
    expectations = {
        "wrong-usage-page": lambda n, d: d[0] == 0xFF00,
        "usage-34": lambda n, d: d[1] == 34,
        "two-values": lambda n, d: len(d[2]) == 2,
        "other-value-usage": lambda n, d: len(d[2]) == 1 and d[2][0][0] != 0x2D,
        "product-0483": lambda n, d: hid_product(n) == "0483" and d[:2] == (0xFF9C, 27),
    }
    for variant, ok in expectations.items():
        with Sim("var", "--model", 27, "--variant", variant, "--program", "none") as s:
            node = s.hidraw()
            check(node, variant + ": no node")
            d = parse_descriptor(hidraw_descriptor(node))
            check(ok(node, d), "%s: %s" % (variant, d))
    with Sim("rel", "--model", 25, "--version", 1299, "--program", "none") as s:
        check(bcd_device(s.hidraw()) == "1299", "version 12.99")


def main():
    return run(CASES.select(*parse_selection(sys.argv[1:])), results="selftest.json")


if __name__ == "__main__":
    sys.exit(main())
