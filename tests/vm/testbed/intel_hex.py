"""Intel HEX text as the test bed writes and reads it: 16-byte data records, extended linear
address records where an address passes 64 KiB, one end-of-file record."""


def hex_record(kind, address, data):
    """One record, without its line end."""
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":%s%02X" % (body.hex().upper(), -sum(body) & 0xFF)


def hex_text(chunks):
    """Intel HEX for {address: bytes} (or (address, bytes) pairs), with extended linear
    address records where needed."""
    lines = []
    upper = 0
    for start, data in sorted(chunks.items() if hasattr(chunks, "items") else chunks):
        for offset in range(0, len(data), 16):
            address = start + offset
            if address >> 16 != upper:
                upper = address >> 16
                lines.append(hex_record(4, 0, upper.to_bytes(2, "big")))
            lines.append(hex_record(0, address & 0xFFFF, data[offset:offset + 16]))
    lines.append(hex_record(1, 0, b""))
    return "\n".join(lines) + "\n"


def write_hex(path, chunks):
    """hex_text(chunks) into the file at `path`; returns the path."""
    with open(path, "w") as f:
        f.write(hex_text(chunks))
    return path


def hex_data(text):
    """{address: byte} of the data records up to the end-of-file record, with extended segment
    and linear addresses; ValueError naming the line that is no record or fails its checksum,
    or telling that the end-of-file record is missing."""
    data, base = {}, 0
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line:
            continue
        record = _record(number, line)
        kind, payload = record[3], record[4:-1]
        if kind == 0:
            address = base + (record[1] << 8 | record[2])
            for i, byte in enumerate(payload):
                data[address + i] = byte
        elif kind == 1:
            return data
        elif kind == 2:
            base = int.from_bytes(payload, "big") << 4
        elif kind == 4:
            base = int.from_bytes(payload, "big") << 16
    raise ValueError("no end-of-file record")


def hex_image(text):
    """The image from address 0 up to the last data byte, 0xFF where the text has no data."""
    data = hex_data(text)
    image = bytearray(b"\xff" * (max(data) + 1 if data else 0))
    for address, byte in data.items():
        image[address] = byte
    return image


def _record(number, line):
    try:
        if not line.startswith(":"):
            raise ValueError("no colon")
        record = bytes.fromhex(line[1:])
        if len(record) < 5 or len(record) != record[0] + 5 or sum(record) & 0xFF:
            raise ValueError("bad length or checksum")
    except ValueError as e:
        raise ValueError("line %d: %s" % (number, e))
    return record
