#!/usr/bin/python3
"""A stand-in for kolbix_flash, used only by the LAVA group until the real program is in the
tree: the same command line for what a LAVA deploy uses (--port, --reboot-first, --timeout,
FILE.hex), the same exit codes (1 usage, 2 file, 3 no board, 4 write, 5 reboot), messages
on stderr.
It asks a running board on the port into its bootloader by 134 baud on its serial port, waits
for the bootloader there, writes the blocks of the image that hold data in the model's
report layout and sends the reboot command. No EEPROM, updater or lock: the real program's.

usage: standin_kolbix_flash.py --port PORT [--reboot-first] [--timeout SECONDS] FILE.hex"""
import glob
import os
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hex_crc32 import hex_image  # noqa: E402

# usage: (code size, block size, layout)
MODELS = {
    25: (15872, 128, "avr"), 26: (64512, 256, "avr"), 27: (32256, 128, "avr"),
    28: (130048, 256, "paged"), 29: (131072, 1024, "arm"), 30: (262144, 1024, "arm"),
    31: (524288, 1024, "arm"), 32: (63488, 512, "arm"), 33: (262144, 1024, "arm"),
}
REBOOT_ADDRESS = 0xFFFFFF
NAME = "kolbix_flash (stand-in)"


class Failure(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code


def parse(argv):
    options = {"port": None, "reboot_first": False, "timeout": 0.0, "file": None}
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--port" and args:
            options["port"] = args.pop(0)
        elif a == "--reboot-first":
            options["reboot_first"] = True
        elif a == "--timeout" and args:
            options["timeout"] = float(args.pop(0))
        elif not a.startswith("-") and options["file"] is None:
            options["file"] = a
        else:
            raise Failure(1, "unknown option %s\n%s" % (a, __doc__.strip().splitlines()[-1]))
    if not options["port"] or not options["file"]:
        raise Failure(1, __doc__.strip().splitlines()[-1])
    return options


def read_attr(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def usb_dir(port):
    return "/sys/bus/usb/devices/" + port


def ask_into_bootloader(port):
    """134 baud on the serial port of a running board on the port; False when there is none."""
    for t in glob.glob(usb_dir(port) + "/%s:1.*/tty/ttyACM*" % port):
        try:
            fd = os.open("/dev/" + os.path.basename(t), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            continue
        # Put back as found, like kolbix_reboot: a port left at 134 would take the next
        # request as no change, and cdc-acm would send the board nothing.
        found = termios.tcgetattr(fd)
        a = termios.tcgetattr(fd)
        a[4] = a[5] = termios.B134
        termios.tcsetattr(fd, termios.TCSANOW, a)
        termios.tcsetattr(fd, termios.TCSANOW, found)
        os.close(fd)
        return True
    return False


def bootloader_node(port):
    if read_attr(usb_dir(port) + "/idProduct") != "0478":
        return None
    for h in glob.glob(usb_dir(port) + "/%s:1.0/*/hidraw/hidraw*" % port):
        node = "/dev/" + os.path.basename(h)
        if os.path.exists(node):
            return node
    return None


def model_of(node):
    with open("/sys/class/hidraw/%s/device/report_descriptor" % os.path.basename(node), "rb") as f:
        d = f.read()
    i, usage = 0, None
    while i < len(d):
        size = (0, 1, 2, 4)[d[i] & 3]
        if d[i] & 0xFC == 0x08 and usage is None:
            usage = int.from_bytes(d[i + 1:i + 1 + size], "little")
        i += 1 + size
    return usage


def report(model, address, block):
    _, bs, layout = MODELS[model]
    if layout == "avr":
        head = bytes([0, address & 0xFF, (address >> 8) & 0xFF])
    elif layout == "paged":
        head = bytes([0, (address >> 8) & 0xFF, (address >> 16) & 0xFF])
    else:
        head = bytes([0]) + address.to_bytes(4, "little") + bytes(60)
    return head + block


def program(node, model, image, port):
    code, bs, _ = MODELS[model]
    if len(image.rstrip(b"\xff")) > code:
        raise Failure(2, "the image (%d bytes) is too large for the board on %s (code size %d)"
                      % (len(image.rstrip(b"\xff")), port, code))
    image = image + b"\xff" * (code - len(image))
    blocks = [k for k in range(code // bs) if image[k * bs:(k + 1) * bs] != b"\xff" * bs] or [0]
    fd = os.open(node, os.O_RDWR)
    try:
        for k in blocks:
            os.write(fd, report(model, k * bs, image[k * bs:(k + 1) * bs]))
        os.write(fd, report(model, REBOOT_ADDRESS, bytes(bs)))
    except OSError as e:
        raise Failure(4, "%s: write failed: %s" % (port, e.strerror))
    finally:
        os.close(fd)
    return len(blocks) * bs


def run(options):
    try:
        with open(options["file"]) as f:
            image = bytes(hex_image(f.read()))
    except (OSError, ValueError, UnicodeDecodeError) as e:
        raise Failure(2, "%s: %s" % (options["file"], e))
    port = options["port"]
    print("Waiting for a board in its bootloader: press the button on the board", file=sys.stderr)
    end = time.monotonic() + options["timeout"] if options["timeout"] else None
    asked = False
    while True:
        node = bootloader_node(port)
        if node:
            break
        if options["reboot_first"] and not asked:
            asked = ask_into_bootloader(port)
        if end is not None and time.monotonic() > end:
            raise Failure(3, "no board in its bootloader on port %s within %g s"
                          % (port, options["timeout"]))
        time.sleep(0.02)
    written = program(node, model_of(node), image, port)
    gone_by = time.monotonic() + 5
    while os.path.exists(node):
        if time.monotonic() > gone_by:
            raise Failure(5, "%s: the board did not leave its bootloader" % port)
        time.sleep(0.02)
    print("%s: programmed, %d bytes" % (port, written), file=sys.stderr)


def main(argv):
    try:
        run(parse(argv[1:]))
    except Failure as f:
        print("%s: %s" % (NAME, f), file=sys.stderr)
        return f.code
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
