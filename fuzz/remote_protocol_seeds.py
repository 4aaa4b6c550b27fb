#!/usr/bin/env python3
"""Writes the seed corpus of the remote_protocol fuzz target (fuzz/corpus/remote_protocol/):
conversations of the build tools, a busy loader, slow readers and hostile clients, in the step
encoding that remote_protocol_fuzz.cpp reads. Run it again after changing the encoding."""
import os

BUSY, READ, FLOOD, NEXT, RECONNECT, TIMER = 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5
FILES = b'remote_protocol_files/'


def window(shift):
    """Byte 0: the send window is 32 << shift bytes."""
    return bytes([shift])


def send(text, piece=240):
    """The bytes as the client sends them, in pieces of at most `piece` bytes."""
    out = b''
    for start in range(0, len(text), piece):
        chunk = text[start:start + piece]
        out += bytes([len(chunk) - 1]) + chunk
    return out


def flood(count, byte):
    return bytes([FLOOD, count >> 8, count & 0xFF, byte])


def post_compile_tool():
    return (window(11) + send(b'comment: kolbix_post_compile 1.24 -file=blink\n') + bytes([READ]) +
            send(b'dir:' + FILES + b'\n') + bytes([READ]) + send(b'file:blink.hex\n') +
            bytes([READ]) + send(b'status\n') + bytes([READ]) + send(b'auto:on\n') +
            bytes([READ]))


def reboot_tool():
    polls = b''.join(send(b'status\n') + bytes([READ]) for _ in range(5))
    return (window(11) + send(b'status\n') + bytes([READ]) + send(b'auto:off\n') +
            send(b'auto:on\n') + bytes([READ]) + polls)


def everything_in_one_segment():
    return window(11) + send(b'comment:a\ndir:' + FILES + b'\nfile:blink.hex\nstatus\nauto:on\n'
                             b'auto:off\nstatus\n')


def byte_by_byte():
    return window(11) + send(b'dir:' + FILES + b'\nfile:broken.hex\nstatus\nauto:on\n', 1)


def file_while_busy():
    return (window(11) + send(b'dir:' + FILES + b'\n') + bytes([BUSY]) +
            send(b'file:blink.hex\nstatus\nauto:on\n') + bytes([TIMER, NEXT]) +
            send(b'status\nauto:off\n') + bytes([BUSY, TIMER, READ, NEXT, READ]))


def slow_reader():
    return window(0) + send(b'status\n' * 20 + b'comment:x\n' * 20) + bytes([READ, TIMER] * 10)


def two_connections_own_dirs():
    return (window(11) + send(b'dir:' + FILES + b'\n') + bytes([NEXT]) + send(b'file:blink.hex\n') +
            bytes([NEXT]) + send(b'file:blink.hex\n') + bytes([RECONNECT]) +
            send(b'file:blink.hex\n') + bytes([READ]))


def odd_lines():
    return window(11) + send(b'\n\r\nStatus\nauto:of\nstatus\r\nsta\x00tus\ndir:x\r\nfile:y\r\n'
                             b'comment:\xff\xfe\n')


def overlong_lines():
    return (window(11) + send(b'comment:') + flood(16374, ord('x')) + send(b'\nstatus\n') +
            send(b'comment:') + flood(16375, ord('x')) + send(b'\nstatus\n') +
            flood(40000, ord('s')) + send(b'\ncomment:after\n'))


def long_names():
    return (window(3) + send(b'dir:/') + flood(3000, ord('d')) + send(b'/\nfile:') +
            flood(2000, ord('n')) + send(b'.hex\nstatus\n') + bytes([READ, TIMER] * 4))


def unfinished_line_then_gone():
    return window(11) + send(b'status\ndir:/x/\nstat') + bytes([READ, RECONNECT]) + send(b'us\n')


SEEDS = [post_compile_tool, reboot_tool, everything_in_one_segment, byte_by_byte,
         file_while_busy, slow_reader, two_connections_own_dirs, odd_lines, overlong_lines,
         long_names, unfinished_line_then_gone]


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'remote_protocol')
    os.makedirs(folder, exist_ok=True)
    for seed in SEEDS:
        with open(os.path.join(folder, seed.__name__), 'wb') as f:
            f.write(seed())


if __name__ == '__main__':
    main()
