"""PNG files written and read without cairo's own writer.

cairo writes an opaque surface as a 24-bit RGB file; the loader's pictures must be
8-bit RGBA whatever their content, and the bytes must not depend on the libpng build
that happens to be installed. So the files are encoded here: straight (not
premultiplied) RGBA, no ancillary chunks, one IDAT, zlib level 9.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
COLOUR_TYPE_RGBA = 6


def surface_to_rgba(surface):
    """Returns the rows of a cairo ARGB32 surface as straight RGBA bytes."""
    surface.flush()
    width, height = surface.get_width(), surface.get_height()
    stride = surface.get_stride()
    data = bytes(surface.get_data())
    rows = []
    for y in range(height):
        row = bytearray(width * 4)
        line = data[y * stride:y * stride + width * 4]
        for x in range(width):
            # cairo keeps native-endian premultiplied ARGB: on little-endian B, G, R, A.
            b, g, r, a = line[4 * x:4 * x + 4]
            if 0 < a < 255:
                r, g, b = ((c * 255 + a // 2) // a for c in (r, g, b))
            elif a == 0:
                r = g = b = 0
            row[4 * x:4 * x + 4] = bytes((min(r, 255), min(g, 255), min(b, 255), a))
        rows.append(bytes(row))
    return width, height, rows


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_row(kind, row, prior):
    if kind == 0:
        return row
    out = bytearray(len(row))
    for i, value in enumerate(row):
        left = row[i - 4] if i >= 4 else 0
        up = prior[i]
        if kind == 1:
            predicted = left
        elif kind == 2:
            predicted = up
        elif kind == 3:
            predicted = (left + up) // 2
        else:
            predicted = _paeth(left, up, prior[i - 4] if i >= 4 else 0)
        out[i] = (value - predicted) & 0xFF
    return bytes(out)


def _cost(filtered):
    # The usual heuristic: the smallest sum of the residues read as signed bytes.
    return sum(v if v < 128 else 256 - v for v in filtered)


def _chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def encode_rgba(width, height, rows):
    """Encodes straight RGBA rows as PNG bytes, choosing a filter per row."""
    prior = bytes(width * 4)
    stream = bytearray()
    for row in rows:
        candidates = [(k, _filter_row(k, row, prior)) for k in range(5)]
        kind, filtered = min(candidates, key=lambda c: (_cost(c[1]), c[0]))
        stream.append(kind)
        stream += filtered
        prior = row
    header = struct.pack(">IIBBBBB", width, height, 8, COLOUR_TYPE_RGBA, 0, 0, 0)
    return (SIGNATURE + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(bytes(stream), 9)) + _chunk(b"IEND", b""))


def encode_surface(surface):
    return encode_rgba(*surface_to_rgba(surface))


def _unfilter_row(kind, row, prior):
    out = bytearray(row)
    for i in range(len(out)):
        left = out[i - 4] if i >= 4 else 0
        up = prior[i]
        if kind == 1:
            predicted = left
        elif kind == 2:
            predicted = up
        elif kind == 3:
            predicted = (left + up) // 2
        elif kind == 4:
            predicted = _paeth(left, up, prior[i - 4] if i >= 4 else 0)
        else:
            predicted = 0
        out[i] = (out[i] + predicted) & 0xFF
    return bytes(out)


def decode_rgba(data):
    """Reads an 8-bit RGBA, non-interlaced PNG: returns (width, height, rows) or None."""
    if not data.startswith(SIGNATURE):
        return None
    pos, header, idat = len(SIGNATURE), None, bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        payload = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            idat += payload
        elif kind == b"IEND":
            break
    if header is None or header[2:] != (8, COLOUR_TYPE_RGBA, 0, 0, 0):
        return None
    width, height = header[0], header[1]
    raw = zlib.decompress(bytes(idat))
    stride = width * 4
    rows, prior = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        prior = _unfilter_row(raw[start], raw[start + 1:start + 1 + stride], prior)
        rows.append(prior)
    return width, height, rows
