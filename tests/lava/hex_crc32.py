#!/usr/bin/python3
"""Prints the checksum a simulated board running FILE.hex names in its banner
("kolbix-sim: running, flash crc32 0x1234abcd"): CRC-32 (zlib's) of the image from address 0
up to its last byte that is not 0xFF, with the gaps filled with 0xFF.

usage: hex_crc32.py FILE.hex        exit status 2 and a message for a file it cannot read"""
import sys
import zlib


def hex_image(text):
    """The image as a bytearray (0xFF where the file has no data); ValueError on a bad line."""
    image = bytearray()
    base = 0
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line:
            continue
        try:
            if not line.startswith(":"):
                raise ValueError("no colon")
            record = bytes.fromhex(line[1:])
            if len(record) < 5 or len(record) != record[0] + 5 or sum(record) & 0xFF:
                raise ValueError("bad length or checksum")
        except ValueError as e:
            raise ValueError("line %d: %s" % (number, e))
        count, kind, data = record[0], record[3], record[4:-1]
        offset = record[1] << 8 | record[2]
        if kind == 0:
            address = base + offset
            if len(image) < address + count:
                image.extend(b"\xff" * (address + count - len(image)))
            image[address:address + count] = data
        elif kind == 1:
            return image
        elif kind == 2:
            base = int.from_bytes(data, "big") << 4
        elif kind == 4:
            base = int.from_bytes(data, "big") << 16
    raise ValueError("no end-of-file record")


def banner_crc(image):
    return zlib.crc32(bytes(image).rstrip(b"\xff"))


def main(argv):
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
    sys.exit(main(sys.argv))
