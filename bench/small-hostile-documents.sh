#!/usr/bin/env bash
# Small PDF, JPEG and PNG files that cost far more than their size, or that
# are damaged in a way only a library's warning says: finefax's status,
# processor time (its own and its renderer's), peak RSS and first line said,
# for each. Made here by the Python below:
#   pattern-700.pdf    700 pages (62 KB) each drawing the same 0.02-point
#                      tiling pattern, every one past the page's 4 s
#   pattern-5.pdf      the same, 5 pages in 735 bytes
#   scans-1051.jpg     a 4000 x 4000 progressive JPEG of 1051 scans (64 KB),
#   scans-31245.jpg    and of 31245 (1 MB): each scan a few bytes, one run
#                      ending its band of blocks, a pass over all of them
#   flate-cut.pdf      a page whose Flate content stream is cut short
#   trns-crc.png       a palette PNG whose tRNS chunk fails its CRC
#   tall-100.pdf       100 blank pages of 612 x 5000 points (12 KB): each
#                      quick to draw, a 1734 x 13611 grey page to convert
#   taller-100.pdf     100 blank pages of 612 x 6000 points, each more than
#                      a page may hold in grey
#   image-100.pdf      100 pages of 612 x 5000 points each showing the same
#                      54 x 440 image of seeded random greys (24 KB): quick
#                      to draw, slow to convert (photo tiles throughout)
# Usage: bench/small-hostile-documents.sh [FINEFAX]   (build/finefax by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/finefax}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, struct, sys, zlib
d = sys.argv[1]
def put(name, data):
    open(os.path.join(d, name), 'wb').write(data)
def pdf(objs):
    out = b'%PDF-1.4\n'; offs = []
    for i, o in enumerate(objs):
        offs.append(len(out)); out += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
    x = len(out); out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
    for o in offs: out += b'%010d 00000 n \n' % o
    return out + b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, x)
def stream(data, extra=b''):
    return b'<< /Length %d %s >>\nstream\n' % (len(data), extra) + data + b'\nendstream'
pattern = stream(b'0 0 0 rg 0 0 0.01 0.01 re f', b'/Type/Pattern/PatternType 1/PaintType 1/TilingType 1'
                 b'/BBox[0 0 0.02 0.02]/XStep 0.02/YStep 0.02/Resources<<>>')
for n in (5, 700):
    kids = b' '.join(b'%d 0 R' % (i + 5) for i in range(n))
    put('pattern-%d.pdf' % n, pdf([b'<</Type/Catalog/Pages 2 0 R>>',
        b'<</Type/Pages/Kids[' + kids + b']/Count %d/MediaBox[0 0 612 792]/Resources<</Pattern<</P0 4 0 R>>>>>>' % n,
        stream(b'/Pattern cs/P0 scn 0 0 612 792 re f'), pattern] + [b'<</Type/Page/Parent 2 0 R/Contents 3 0 R>>'] * n))
drawing = b''.join(b'0 0 0 rg %d %d 20 20 re f\n' % (x, y) for x in range(0, 600, 40) for y in range(0, 780, 40))
put('flate-cut.pdf', pdf([b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
    stream(zlib.compress(drawing, 9)[:200], b'/Filter /FlateDecode')]))
def seg(m, body): return b'\xff' + bytes([m]) + struct.pack('>H', len(body) + 2) + body
side = 4000; blocks = (side // 8) ** 2
head = (b'\xff\xd8' + seg(0xdb, b'\0' + b'\1' * 64) + seg(0xc2, struct.pack('>BHHB', 8, side, side, 1) + b'\1\x11\0')
        + seg(0xc4, b'\x00' + bytes([1] + [0] * 15) + b'\x00') + seg(0xc4, b'\x10' + bytes([1] + [0] * 15) + b'\xe0')
        + seg(0xda, b'\1\1\0\0\0\0') + b'\0' * (blocks // 8))
bits = ''; left = blocks
while left > 0:  # EOB runs of at most 32767 blocks: code 0, then 14 bits
    run = min(left, 32767); bits += '0' + format(run - 16384, '014b'); left -= run
bits += '1' * (-len(bits) % 8)
data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)).replace(b'\xff', b'\xff\0')
scan = seg(0xda, b'\1\1\0\1\x3f\0') + data
for n in (1051, 31245):
    put('scans-%d.jpg' % n, head + scan * n + b'\xff\xd9')
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
rows = b''.join(b'\0' + bytes((x // 8 + y // 8) % 2 for x in range(64)) for y in range(48))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 64, 48, 8, 3, 0, 0, 0))
       + chunk(b'PLTE', bytes(6)) + chunk(b'tRNS', b'\0') + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
at = png.index(b'tRNS') + 5
put('trns-crc.png', png[:at] + bytes([png[at] ^ 0x55]) + png[at + 1:])
def pages(n, height, content=b'', image=None):
    kids = b' '.join(b'%d 0 R' % (i + 5) for i in range(n))
    resources = b'/Resources<</XObject<</Im 4 0 R>>>>' if image else b''
    return pdf([b'<</Type/Catalog/Pages 2 0 R>>',
                b'<</Type/Pages/Kids[' + kids + b']/Count %d/MediaBox[0 0 612 %d]' % (n, height) + resources + b'>>',
                stream(content), image or b'<<>>'] + [b'<</Type/Page/Parent 2 0 R/Contents 3 0 R>>'] * n)
put('tall-100.pdf', pages(100, 5000))
put('taller-100.pdf', pages(100, 6000))
import random
random.seed(4)
tones = bytes(random.randrange(256) for _ in range(54 * 440))
put('image-100.pdf', pages(100, 5000, b'q 612 0 0 5000 0 0 cm /Im Do Q',
                           stream(tones, b'/Type/XObject/Subtype/Image/Width 54/Height 440/ColorSpace/DeviceGray'
                                         b'/BitsPerComponent 8')))
PY

echo "| file | bytes | status | processor s | peak RSS KiB | first line said |"
echo "|---|---|---|---|---|---|"
for f in pattern-5.pdf pattern-700.pdf scans-1051.jpg scans-31245.jpg flate-cut.pdf trns-crc.png \
         tall-100.pdf taller-100.pdf image-100.pdf; do
  status=0
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$tool" "$work/$f" "$work/out.tif" 2>"$work/err" || status=$?
  # The last line: a failed command's has one saying so before it.
  read -r user sys peak < <(tail -1 "$work/time")
  printf '| %s | %s | %s | %s | %s | %s |\n' "$f" "$(stat -c %s "$work/$f")" "$status" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" "$peak" "$(head -1 "$work/err" | sed "s|$work/||g")"
  rm -f "$work/out.tif"
done
