# Writes the tiled-page cases of bench/tiles.sh into a folder: tiles no whole
# number of bytes wide, tiled pages whose ImageLength or ImageWidth was
# lowered below their tiles (and the same pages in strips), a single row at
# 200 dpi, and a two-level page too large for its 1-bit twin.
# Usage: python3 bench/tile-cases.py FOLDER
import os, struct, sys, zlib

def pack_rows(rows_px, width, bits):
    """rows_px: list of lists of sample values (one sample a pixel)."""
    out = []
    for row in rows_px:
        acc = 0; n = 0; b = bytearray()
        for v in row[:width]:
            acc = (acc << bits) | v; n += bits
            while n >= 8:
                n -= 8; b.append((acc >> n) & 0xff)
        if n: b.append((acc << (8 - n)) & 0xff)
        out.append(bytes(b))
    return out

def extract(row, frm, count, v=None):
    """bits [frm, frm+count) of packed row, MSB first, as bytes from bit 0."""
    nbytes = (count + 7) // 8
    if v is None: v = int.from_bytes(row, 'big') if row else 0
    total = len(row) * 8
    # shift so that bit frm is at the top of an nbytes-wide field
    end = frm + count
    if end > total:
        v <<= (end - total); total = end
    v >>= (total - end)
    v &= (1 << count) - 1
    v <<= nbytes * 8 - count
    return v.to_bytes(nbytes, 'big')

def write(path, width, length, bits, rows, photometric=1, compression=1, tile=None,
          rows_per_strip=None, xres=204, yres=196, declare=None):
    """rows: packed rows (bytes) of width pixels. tile=(tw, tl) or None.
    declare: dict tag->value overriding ImageWidth/ImageLength after layout."""
    bpp = bits
    blocks = []
    if tile:
        tw, tl = tile
        across = (width + tw - 1) // tw; down = (length + tl - 1) // tl
        trb = (tw * bpp + 7) // 8
        ints = {}
        for ty in range(down):
            for r in range(tl):
                y = ty * tl + r
                if y < length and id(rows[y]) not in ints: ints[id(rows[y])] = int.from_bytes(rows[y], 'big')
            for tx in range(across):
                buf = bytearray()
                x = tx * tw
                n = min(tw, width - x)
                for r in range(tl):
                    y = ty * tl + r
                    if y < length:
                        piece = extract(rows[y], x * bpp, n * bpp, ints[id(rows[y])])
                        buf += piece + bytes(trb - len(piece))
                    else:
                        buf += bytes(trb)
                blocks.append(bytes(buf))
    else:
        rps = rows_per_strip or length
        for s in range(0, length, rps):
            blocks.append(b''.join(rows[s:s + rps]))
    if compression == 8:
        blocks = [zlib.compress(b, 9) for b in blocks]
    data = bytearray(b'II*\0\0\0\0\0')
    offsets = []
    for b in blocks:
        offsets.append(len(data)); data += b
        if len(data) % 2: data += b'\0'
    counts = [len(b) for b in blocks]
    def arr(vals):
        nonlocal data
        at = len(data); data += struct.pack('<%dI' % len(vals), *vals); return at
    offAt = arr(offsets) if len(offsets) > 1 else None
    cntAt = arr(counts) if len(counts) > 1 else None
    resAt = len(data); data += struct.pack('<IIII', int(xres * 1000), 1000, int(yres * 1000), 1000)
    d = declare or {}
    entries = [(256, 4, 1, d.get(256, width)), (257, 4, 1, d.get(257, length)), (258, 3, 1, bits),
               (259, 3, 1, compression), (262, 3, 1, photometric), (277, 3, 1, 1),
               (282, 5, 1, resAt), (283, 5, 1, resAt + 8), (296, 3, 1, 2)]
    def listed(tag, vals, at):
        return (tag, 4, len(vals), at if at is not None else vals[0])
    if tile:
        entries += [(322, 4, 1, tile[0]), (323, 4, 1, tile[1]),
                    listed(324, offsets, offAt), listed(325, counts, cntAt)]
    else:
        entries += [listed(273, offsets, offAt), (278, 4, 1, rows_per_strip or length), listed(279, counts, cntAt)]
    entries.sort()
    ifd = len(data)
    data[4:8] = struct.pack('<I', ifd)
    data += struct.pack('<H', len(entries))
    for tag, typ, cnt, val in entries:
        if typ == 3:
            data += struct.pack('<HHIHH', tag, typ, cnt, val, 0)
        else:
            data += struct.pack('<HHII', tag, typ, cnt, val)
    data += struct.pack('<I', 0)
    open(path, 'wb').write(data)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def p(n): return os.path.join(out, n)

def ramp(width, length, bits):
    levels = (1 << bits) - 1
    return pack_rows([[((x // 3 + y * 7 + (x * y) % 5) % (levels + 1)) for x in range(width)] for y in range(length)], width, bits)

# 1. odd tile widths
for bits in (1, 2, 4):
    rows = ramp(1725, 40, bits)
    ph = 0 if bits == 1 else 1
    write(p('strips-%dbit.tif' % bits), 1725, 40, bits, rows, photometric=ph)
    for tw in (1, 3, 5, 17):
        write(p('odd-%dbit-tw%d.tif' % (bits, tw)), 1725, 40, bits, rows, photometric=ph, tile=(tw, 16))
wide = pack_rows([[((x * 7 + y) % 3 == 0) * 1 for x in range(65536)] for y in range(16)], 65536, 1)
write(p('odd-1bit-tw1-65536.tif'), 65536, 16, 1, wide, photometric=0, tile=(1, 16))

# 2. lowered tiled pages (ink everywhere), and the same in strips
row_a = bytes([0x81, 0x00, 0x3c, 0x00] * (1728 // 32))
rows = [row_a if (y // 3) % 2 else bytes(216) for y in range(2400)]
rows = [bytes([0x80]) + r[1:] for r in rows]  # ink in every row, left column
rows = [r[:-1] + bytes([0x01]) for r in rows]                 # and in the last column
for name, decl in (('len1200', {257: 1200}), ('len2350', {257: 2350}),
                   ('width1500', {256: 1500}), ('width1700', {256: 1700})):
    write(p('lowered-tiled-%s.tif' % name), 1728, 2400, 1, rows, photometric=0, compression=8,
          tile=(256, 256), declare=decl)
    write(p('lowered-strips-%s.tif' % name), 1728, 2400, 1, rows, photometric=0, compression=8,
          rows_per_strip=64, declare=decl)
write(p('honest-tiled.tif'), 1728, 2400, 1, rows, photometric=0, compression=8, tile=(256, 256))

# 3a. one row at 200 dpi
write(p('row-1700x1.tif'), 1700, 1, 1, [bytes([0xaa] * 212 + [0xa0])], photometric=0, xres=200, yres=200)

# 3b. two-level 8-bit page too large for its 1-bit twin under -f: hairlines
w, h = 20000, 28000
white = bytearray(b'\xff' * w)
for x in range(0, w, 100): white[x] = 0
white = bytes(white)
line = bytes(w)
rows = [line if y % 100 == 50 else white for y in range(h)]
write(p('twolevel-20000x28000.tif'), w, h, 8, rows, photometric=1, compression=8, rows_per_strip=16,
      xres=2400, yres=2400)
