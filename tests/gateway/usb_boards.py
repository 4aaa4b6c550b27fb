"""Stand-in boards for the gateway's VM tests: USB gadgets on dummy_hcd whose kernel HID
function (/dev/hidgN on the board side) offers the boards' vendor stream interface, so that
the gateway meets a real usbhid device and real hot-plug events."""
import glob
import os
import select
import time

GADGETS = '/sys/kernel/config/usb_gadget'
REPORT_SIZE = 32
# Vendor page 0xFFC9, 32-byte input and output reports, no report ids.
STREAM_DESCRIPTOR = bytes([
    0x06, 0xC9, 0xFF, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x20, 0x09, 0x75, 0x81, 0x02, 0x95, 0x20, 0x09, 0x76, 0x91, 0x02, 0xC0])


def write_file(path, text):
    with open(path, 'w') as f:
        f.write(text)


def udcs():
    return sorted(os.listdir('/sys/class/udc'))


class Board:
    """One gadget with a HID function; plug() binds it to a UDC, the host then sees hidraw."""

    def __init__(self, name, product, udc, vendor=0x16C0, descriptor=STREAM_DESCRIPTOR):
        self.name, self.udc = name, udc
        self.dir = os.path.join(GADGETS, name)
        os.makedirs(self.dir)
        write_file(self.dir + '/idVendor', '0x%04x' % vendor)
        write_file(self.dir + '/idProduct', '0x%04x' % product)
        write_file(self.dir + '/bcdDevice', '0x0100')
        os.makedirs(self.dir + '/strings/0x409')
        write_file(self.dir + '/strings/0x409/product', 'stream board ' + name)
        write_file(self.dir + '/strings/0x409/serialnumber', 'SN-' + name)
        os.makedirs(self.dir + '/configs/c.1')
        function = self.dir + '/functions/hid.' + name
        os.makedirs(function)
        write_file(function + '/protocol', '0')
        write_file(function + '/subclass', '0')
        write_file(function + '/report_length', str(REPORT_SIZE))
        with open(function + '/report_desc', 'wb') as f:
            f.write(descriptor)
        os.symlink(function, self.dir + '/configs/c.1/hid.' + name)
        self.function = function
        self.fd = -1
        self.hidraw = None

    def plug(self, timeout=20):
        before = set(glob.glob('/dev/hidraw*'))
        write_file(self.dir + '/UDC', self.udc)
        deadline = time.time() + timeout
        while time.time() < deadline:
            new = set(glob.glob('/dev/hidraw*')) - before
            if new:
                self.hidraw = new.pop()
                break
            time.sleep(0.02)
        else:
            raise RuntimeError('no hidraw node for board ' + self.name)
        # The board side's node exists once the function is bound.
        major_minor = open(self.function + '/dev').read().strip()
        hidg = next('/dev/' + os.path.basename(os.path.dirname(p))
                    for p in glob.glob('/sys/class/hidg/*/dev')
                    if open(p).read().strip() == major_minor)
        self.fd = os.open(hidg, os.O_RDWR | os.O_NONBLOCK)

    def unplug(self, timeout=20):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
        write_file(self.dir + '/UDC', '\n')
        deadline = time.time() + timeout
        while os.path.exists(self.hidraw) and time.time() < deadline:
            time.sleep(0.02)

    def send(self, data, timeout=10):
        """One input report to the host (padded with zero bytes); waits until it is taken."""
        report = data.ljust(REPORT_SIZE, b'\0')
        deadline = time.time() + timeout
        while True:
            try:
                os.write(self.fd, report)
                return
            except BlockingIOError:
                if time.time() > deadline:
                    raise
                select.select([], [self.fd], [], 0.05)

    def reports(self, count, timeout=10):
        """The next count output reports the host sent (their 32 data bytes each)."""
        got = []
        deadline = time.time() + timeout
        while len(got) < count and time.time() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                got.append(os.read(self.fd, 64))
        return got

    def waiting_reports(self, settle=0.5):
        """Every output report that arrives within settle seconds."""
        got = []
        while True:
            r, _, _ = select.select([self.fd], [], [], settle)
            if not r:
                return got
            got.append(os.read(self.fd, 64))
