#!/usr/bin/python3
"""Prints the checksum a simulated board running FILE.hex names in its banner
("kolbix-sim: running, flash crc32 0x1234abcd"): CRC-32 (zlib's) of the image from address 0
up to its last byte that is not 0xFF, with the gaps filled with 0xFF.

usage: hex_crc32.py FILE.hex        exit status 2 and a message for a file it cannot read"""
import os
import sys
import zlib


def banner_crc(image):
    return zlib.crc32(bytes(image).rstrip(b"\xff"))


def main(argv):
    from testbed import hex_image
    if len(argv) != 2:
        print("usage: hex_crc32.py FILE.hex", file=sys.stderr)
        return 1
    try:
        with open(argv[1]) as f:
            image = hex_image(f.read())
    except (OSError, ValueError, UnicodeDecodeError) as e:
        print("hex_crc32.py: %s: %s" % (argv[1], e), file=sys.stderr)
        return 2
    print("0x%08x" % banner_crc(image))
    return 0


if __name__ == "__main__":
    # Run by hand, without the test bed's PYTHONPATH: its package lies in tests/vm.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "vm"))
    sys.exit(main(sys.argv))
