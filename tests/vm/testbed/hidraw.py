"""A hidraw node as the kernel shows it: its report descriptor, read from sysfs and taken apart,
and feature reports sent through it."""
import fcntl
import os


def HIDIOCSFEATURE(length):
    return (3 << 30) | (length << 16) | (ord("H") << 8) | 0x06


def hidraw_descriptor(node):
    with open("/sys/class/hidraw/%s/device/report_descriptor" % os.path.basename(node), "rb") as f:
        return f.read()


def parse_descriptor(d):
    """(usage page, usage, [(usage, count) of each output main item]) of a descriptor."""
    page = usage = count = 0
    top = None
    outputs = []
    i = 0
    while i < len(d):
        prefix = d[i]
        size = (0, 1, 2, 4)[prefix & 3]
        v = int.from_bytes(d[i + 1:i + 1 + size], "little")
        tag = prefix & 0xFC
        if tag == 0x04:
            page = v
        elif tag == 0x08:
            usage = v
        elif tag == 0x94:
            count = v
        elif tag == 0xA0 and top is None:
            top = (page, usage)
        elif tag == 0x90:
            outputs.append((usage, count))
        i += 1 + size
    return top[0], top[1], outputs


def send_feature(fd, data):
    buf = bytearray(data)
    return fcntl.ioctl(fd, HIDIOCSFEATURE(len(buf)), buf)
