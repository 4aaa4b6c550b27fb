"""Which uevent sources a process in the test VM listens to, read from /proc: a monitor bound to
udevd's messages is in one multicast group, one bound to the kernel's uevents in another."""
import os

UEVENT_PROTOCOL = 15  # NETLINK_KOBJECT_UEVENT
UDEV_GROUP = 2  # libudev's group for udevd's messages; the kernel's own is 1


def uevent_groups(pid):
    """The multicast groups of the uevent netlink sockets process `pid` holds."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[len("socket:["):-1])
    groups = []
    with open("/proc/net/netlink") as f:
        next(f)
        for line in f:
            fields = line.split()
            if int(fields[1]) == UEVENT_PROTOCOL and fields[9] in inodes:
                groups.append(int(fields[3], 16))
    return groups
