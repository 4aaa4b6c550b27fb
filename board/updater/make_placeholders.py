#!/usr/bin/env python3
"""Writes the four placeholder updater parts of this folder, byte for byte the same each run.

We have no real updater firmware. The placeholders have the real sizes and the shape the loader
expects (program parts that start with a Cortex-M vector table, payloads of high-entropy
bytes), so every transfer can be exercised; a board maker replaces them with the real parts.
The program placeholders do nothing but spin, and leave the flash security byte unsecured.

Run:  python3 board/updater/make_placeholders.py [--check]
"""
import hashlib
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM_SIZE = 1040
FLASH_CONFIG = 0x400  # 16-byte flash configuration field of these chips

PARTS = {
    # model: (top of SRAM for the initial stack pointer, vectors, payload size)
    29: (0x20002000, 16 + 46, 16896),  # Cortex-M4, 16 KiB SRAM
    32: (0x20001800, 16 + 32, 31232),  # Cortex-M0+, 8 KiB SRAM
}


def program_part(stack_top, vector_count):
    image = bytearray(b"\xff" * PROGRAM_SIZE)
    code_start = vector_count * 4
    reset = code_start
    default = code_start + 2
    vectors = [stack_top, reset | 1] + [default | 1] * (vector_count - 2)
    for index in (7, 8, 9, 10, 13):  # reserved core vectors
        vectors[index] = 0
    image[0:code_start] = struct.pack("<%dI" % vector_count, *vectors)
    spin = struct.pack("<H", 0xE7FE)  # Thumb "b ." : the placeholder never does anything
    image[reset:reset + 2] = spin
    image[default:default + 2] = spin
    # Backdoor key and protection all erased-state; FSEC 0xFE keeps the chip unsecured.
    image[FLASH_CONFIG:FLASH_CONFIG + 16] = b"\xff" * 12 + bytes([0xFE, 0xFF, 0xFF, 0xFF])
    return bytes(image)


def payload_part(model, size):
    seed = ("kolbix updater placeholder payload, model %d" % model).encode()
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(seed + struct.pack("<I", counter)).digest()
        counter += 1
    return bytes(out[:size])


def parts():
    for model, (stack_top, vector_count, payload_size) in sorted(PARTS.items()):
        yield "model%d_program.bin" % model, program_part(stack_top, vector_count)
        yield "model%d_payload.bin" % model, payload_part(model, payload_size)


def main():
    check = "--check" in sys.argv[1:]
    status = 0
    for name, data in parts():
        path = os.path.join(HERE, name)
        if check:
            with open(path, "rb") as f:
                same = f.read() == data
            status |= 0 if same else 1
            verdict = "matches" if same else "DIFFERS"
        else:
            with open(path, "wb") as f:
                f.write(data)
            verdict = "written"
        print("%-22s %6d bytes  crc32 %08X  %s" % (name, len(data), zlib.crc32(data), verdict))
    return status


if __name__ == "__main__":
    sys.exit(main())
