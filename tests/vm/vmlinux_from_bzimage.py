#!/usr/bin/env python3
"""Writes the uncompressed ELF kernel found inside a Debian bzImage.

QEMU boots an uncompressed vmlinux through PVH straight into the kernel, which saves the
decompression and real-mode set-up that dominate a TCG boot of the bzImage.
"""
import lzma
import sys

XZ_MAGIC = b"\xfd7zXZ\x00"


def extract(image):
    pos = image.find(XZ_MAGIC)
    while pos >= 0:
        try:
            out = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(image[pos:])
            if out[:4] == b"\x7fELF":
                return out
        except lzma.LZMAError:
            pass
        pos = image.find(XZ_MAGIC, pos + 1)
    return None


def main():
    if len(sys.argv) != 3:
        print("usage: vmlinux_from_bzimage.py BZIMAGE OUT", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        elf = extract(f.read())
    if elf is None:
        print("no xz-compressed ELF kernel inside " + sys.argv[1], file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(elf)
    return 0


if __name__ == "__main__":
    sys.exit(main())
