#!/usr/bin/env python3
"""Turns PNG renderings into the shipped icon files, using only the standard library.

    pack_ico.py ico OUT.ico IN.png...   one entry per PNG, in the order given
    pack_ico.py png OUT.png IN.png      the same picture with every optional chunk dropped

A plain image reader (QPixmap, QImage) returns the first entry of an .ico, so the caller puts the size the
program should show first. Entries below 256 px are 32-bit BMPs with an AND mask, which every Windows
version and Qt's ico plug-in read; the 256 px entry is stored as PNG, as Windows does. No time stamp or
text chunk is written, so the output depends on the pixels alone.
"""

import struct
import sys
import zlib

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
KEEP_CHUNKS = (b"IHDR", b"PLTE", b"IDAT", b"IEND")


def read_chunks(data):
    if data[:8] != PNG_MAGIC:
        raise ValueError("not a PNG file")
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if len(body) != length:
            raise ValueError("truncated PNG chunk")
        yield kind, body, data[pos : pos + 12 + length]
        pos += 12 + length


def strip_png(data):
    """The PNG with its critical chunks only, copied unchanged."""
    return PNG_MAGIC + b"".join(raw for kind, _, raw in read_chunks(data) if kind in KEEP_CHUNKS)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_rgba(data):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA, non-interlaced PNG, as rsvg-convert writes."""
    width = height = None
    idat = b""
    for kind, body, _ in read_chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise ValueError("only 8-bit RGBA non-interlaced PNG is supported")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = []
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        ftype = raw[pos]
        line = bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            if ftype == 1:
                line[i] = (line[i] + left) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + up) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif ftype == 4:
                upleft = prev[i - 4] if i >= 4 else 0
                line[i] = (line[i] + paeth(left, up, upleft)) & 0xFF
            elif ftype != 0:
                raise ValueError("bad PNG filter type %d" % ftype)
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def bmp_entry(width, height, rows):
    """A 32-bit icon DIB: header with doubled height, BGRA rows bottom-up, then the 1-bit AND mask."""
    mask_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[4 * x : 4 * x + 4]
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def make_ico(pngs):
    entries = []
    for data in pngs:
        width, height, rows = decode_rgba(data)
        if width > 256 or height > 256:
            raise ValueError("an icon entry is at most 256 px")
        body = strip_png(data) if width == 256 else bmp_entry(width, height, rows)
        entries.append((width, height, body))
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for width, height, body in entries:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    for _, _, body in entries:
        out += body
    return bytes(out)


def main(argv):
    if len(argv) >= 4 and argv[1] == "ico":
        pngs = []
        for path in argv[3:]:
            with open(path, "rb") as f:
                pngs.append(f.read())
        result = make_ico(pngs)
    elif len(argv) == 4 and argv[1] == "png":
        with open(argv[3], "rb") as f:
            result = strip_png(f.read())
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
