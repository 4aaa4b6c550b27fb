"""What foreign HID devices cost the loader and the gateway while they wait: CPU ticks (user +
system, from /proc/PID/stat) per minute of the idle loader and the idle gateway with no
foreign device and with 20 uhid keyboards and mice, measured in the same run, one phase
after the other. Runs inside the test VM as root (bench/idle_bench.sh starts it there).
Prints a table; it is not a test.

usage: idle_bench.py KOLBIX KOLBIX_GATEWAY [--seconds S] [--runs N] [--devices N]"""
import os
import struct
import subprocess
import sys
import time

from loaderbed import Display, Firmware, Kolbix, hex_text

RATIO_LIMIT = 1.2
UHID_CREATE2 = 11
KEYBOARD = bytes([0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
                  0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x07, 0x75, 0x08,
                  0x81, 0x01, 0xC0])
MOUSE = bytes([0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
               0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
               0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
               0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0])


def foreign_device(index):
    """A uhid keyboard or mouse with ids no Kolbix tool looks for; it lives while fd is open."""
    descriptor = KEYBOARD if index % 2 == 0 else MOUSE
    fd = os.open("/dev/uhid", os.O_RDWR | os.O_CLOEXEC)
    name = ("idle bench %s %d" % ("keyboard" if index % 2 == 0 else "mouse", index)).encode()
    event = struct.pack("<I128s64s64sHHIIII", UHID_CREATE2, name, b"", b"", len(descriptor), 3,
                        0x1209, 0x7000 + index, 0x0100, 0) + descriptor.ljust(4096, b"\0")
    os.write(fd, event)
    return fd


def hidraw_count():
    try:
        return len(os.listdir("/sys/class/hidraw"))
    except FileNotFoundError:
        return 0


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def ticks_per_minute(pids, seconds):
    before = [cpu_ticks(p) for p in pids]
    time.sleep(seconds)
    return [(cpu_ticks(p) - b) * 60.0 / seconds for p, b in zip(pids, before)]


def one_run(kolbix, gateway, display, firmware, seconds, count):
    with Kolbix(kolbix, display, firmware=firmware) as loader:
        if loader.wait_line("initialized, showing main window", 0, 60) is None:
            raise RuntimeError("kolbix did not start")
        gw = subprocess.Popen([gateway], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(5)  # start-up done: the window painted, the first searches made
            pids = [loader.proc.pid, gw.pid]
            quiet = ticks_per_minute(pids, seconds)
            fds = [foreign_device(i) for i in range(count)]
            try:
                # The kernel adds uhid devices from a work queue, slowly under emulation.
                end = time.monotonic() + 180
                while hidraw_count() < count and time.monotonic() < end:
                    time.sleep(0.1)
                if hidraw_count() < count:
                    raise RuntimeError("only %d of %d hidraw nodes" % (hidraw_count(), count))
                time.sleep(5)  # the arrivals served
                busy = ticks_per_minute(pids, seconds)
            finally:
                for fd in fds:
                    os.close(fd)
        finally:
            gw.terminate()
            gw.wait(10)
    return quiet, busy


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    kolbix, gateway = argv[1], argv[2]
    seconds, runs, count = 60.0, 3, 20
    rest = argv[3:]
    while rest:
        if rest[0] == "--seconds" and len(rest) > 1:
            seconds = float(rest[1])
        elif rest[0] == "--runs" and len(rest) > 1:
            runs = int(rest[1])
        elif rest[0] == "--devices" and len(rest) > 1:
            count = int(rest[1])
        else:
            print(__doc__)
            return 2
        rest = rest[2:]
    firmware = Firmware("/tmp/idle-bench")
    firmware.use_hex(hex_text({0: b"\x00" * 16}))
    print("%-4s %14s %14s %8s %15s %15s" % ("run", "loader_0/min", "loader_%d/min" % count,
                                            "ratio", "gateway_0/min", "gateway_%d/min" % count))
    with Display() as display:
        for run in range(1, runs + 1):
            (l0, g0), (l20, g20) = one_run(kolbix, gateway, display, firmware, seconds, count)
            ratio = "%.2f" % (l20 / l0) if l0 else "-"
            print("%-4d %14.1f %14.1f %8s %15.1f %15.1f   (ratio limit %.1f)" % (
                run, l0, l20, ratio, g0, g20, RATIO_LIMIT), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
