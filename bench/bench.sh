#!/usr/bin/env bash
# Measures finefax against libtiff's own floor (tiffcp -c g3:1d on the same
# input) and against the general-purpose tools a fax operator would otherwise
# use, in one run on one machine:
#   - wall time (hyperfine: minimum and spread over repeated runs);
#   - instruction counts (valgrind --tool=callgrind), as ratios to the floor;
#   - peak heap (valgrind --tool=massif) for 100 and 1000 pages;
#   - -f on pages Ghostscript renders from a manual Debian ships: 20 A4 pages
#     at 300 dpi against the floor and GraphicsMagick, a 600-dpi page's peak
#     memory, and pages whose resolutions are absurd;
#   - what two safety measures cost: reading the input instead of mapping it
#     (instructions, against a build-free variant that maps it again) and
#     syncing the output before the rename (wall time per file, against a
#     variant whose fsync does nothing). Both variants are the same binary
#     under an LD_PRELOAD shim made here;
#   - what the copy of a pipe output costs (time inside its pread and write
#     calls, measured by a third shim).
# Prints a Markdown report and writes it to build-release/bench/report.md.
# Usage: bench/bench.sh [--runs N]    (run from anywhere, as root or with sudo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=5
[ "${1:-}" = "--runs" ] && runs=$2

# What the bench needs beyond the build: the timer, valgrind and the peers.
bash .ci/install-deps
extra=()
for p in hyperfine valgrind imagemagick graphicsmagick netpbm libtiff-tools python3 time ghostscript libtasn1-doc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${extra[@]}"
fi

# Release, with symbols so that callgrind can tell the tool's own code apart.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j "$(nproc)" >/dev/null
ff=$root/build-release/finefax
work=$root/build-release/bench
mkdir -p "$work"
cd "$work"

# Inputs, made once from the bundled samples.
repeat() {  # repeat FILE N OUT [tiffcp options]: N copies of FILE's page in one file
  local file=$1 n=$2 out=$3; shift 3
  [ -f "$out" ] && return
  local args=()
  for ((i = 0; i < n; i++)); do args+=("$file"); done
  tiffcp "$@" "${args[@]}" "$out"
}
s=$root/samples
repeat "$s/form-normal.tif" 20 normal-20.tif
repeat "$s/form-normal.tif" 100 normal-100.tif
repeat "$s/form-normal.tif" 1000 normal-1000.tif
repeat "$s/form-fine.tif" 20 fine-g4-20.tif -c g4
repeat "$s/blank-normal-rle.tif" 100 blank-100.tif
repeat "$s/blank-normal-rle.tif" 1000 blank-1000.tif

repeat "$s/form-normal.tif" 1 normal-1.tif

# Pages an office prints to a file: libtasn1's manual (a Debian package's
# PDF) rendered by Ghostscript to Group 4 on A4, 20 pages at 300 dpi and one
# at 600.
manual=/usr/share/doc/libtasn1-doc/libtasn1.pdf
render() {  # render DPI FIRST LAST OUT
  [ -f "$4" ] && return
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r"$1" -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage \
    -dFirstPage="$2" -dLastPage="$3" -sOutputFile="$4" "$manual"
}
render 300 1 20 a4-300-20.tif
render 600 5 5 a4-600-1.tif

# The variants, as LD_PRELOAD shims over the same binary. mapped.so takes
# the "m" (do not map) out of the mode of every libtiff open call the tool
# may use, so the input is mapped as it was before the tool read it with
# read(2); nosync.so makes fsync a no-op, as if the output were renamed
# unsynced.
cat > mapped.c <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
typedef struct tiff TIFF;
typedef struct TIFFOpenOptions TIFFOpenOptions;
static void mapping(const char* mode, char* out, size_t n) {
  size_t j = 0;
  for (; *mode != '\0' && j + 1 < n; ++mode) if (*mode != 'm') out[j++] = *mode;
  out[j] = '\0';
}
TIFF* TIFFOpen(const char* name, const char* mode) {
  TIFF* (*real)(const char*, const char*) = (TIFF* (*)(const char*, const char*))dlsym(RTLD_NEXT, "TIFFOpen");
  char m[16];
  mapping(mode, m, sizeof m);
  return real(name, m);
}
TIFF* TIFFOpenExt(const char* name, const char* mode, TIFFOpenOptions* options) {
  TIFF* (*real)(const char*, const char*, TIFFOpenOptions*) =
      (TIFF* (*)(const char*, const char*, TIFFOpenOptions*))dlsym(RTLD_NEXT, "TIFFOpenExt");
  char m[16];
  mapping(mode, m, sizeof m);
  return real(name, m, options);
}
TIFF* TIFFFdOpen(int fd, const char* name, const char* mode) {
  TIFF* (*real)(int, const char*, const char*) = (TIFF* (*)(int, const char*, const char*))dlsym(RTLD_NEXT, "TIFFFdOpen");
  char m[16];
  mapping(mode, m, sizeof m);
  return real(fd, name, m);
}
TIFF* TIFFFdOpenExt(int fd, const char* name, const char* mode, TIFFOpenOptions* options) {
  TIFF* (*real)(int, const char*, const char*, TIFFOpenOptions*) =
      (TIFF* (*)(int, const char*, const char*, TIFFOpenOptions*))dlsym(RTLD_NEXT, "TIFFFdOpenExt");
  char m[16];
  mapping(mode, m, sizeof m);
  return real(fd, name, m, options);
}
C
cat > nosync.c <<'C'
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
C
cc -O2 -shared -fPIC -o mapped.so mapped.c -ldl
cc -O2 -shared -fPIC -o nosync.so nosync.c
mapped=$work/mapped.so
nosync=$work/nosync.so

# The copy of a finished output into a pipe (an output that cannot take a
# seekable TIFF is made in a private temporary file, then copied out):
# copyout.so times what the tool spends inside that copy's pread(2) and
# write(2) calls, wall and CPU, the only pread calls the tool makes.
cat > copyout.c <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
static long long wallNs, cpuNs, bytes;
static int copying;
static long long now(clockid_t c) { struct timespec t; clock_gettime(c, &t); return t.tv_sec * 1000000000LL + t.tv_nsec; }
ssize_t pread(int fd, void* buf, size_t n, off_t off) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (!real) real = (ssize_t (*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  copying = 1;
  long long w = now(CLOCK_MONOTONIC), c = now(CLOCK_PROCESS_CPUTIME_ID);
  ssize_t r = real(fd, buf, n, off);
  wallNs += now(CLOCK_MONOTONIC) - w; cpuNs += now(CLOCK_PROCESS_CPUTIME_ID) - c;
  if (r > 0) bytes += r;
  return r;
}
ssize_t pread64(int fd, void* buf, size_t n, off_t off) { return pread(fd, buf, n, off); }
ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (!copying) return real(fd, buf, n);
  long long w = now(CLOCK_MONOTONIC), c = now(CLOCK_PROCESS_CPUTIME_ID);
  ssize_t r = real(fd, buf, n);
  wallNs += now(CLOCK_MONOTONIC) - w; cpuNs += now(CLOCK_PROCESS_CPUTIME_ID) - c;
  return r;
}
__attribute__((destructor)) static void report(void) {
  FILE* f = fopen(getenv("COPYOUT_LOG"), "a");
  if (f) { fprintf(f, "%lld %lld %lld\n", wallNs, cpuNs, bytes); fclose(f); }
}
C
cc -O2 -shared -fPIC -o copyout.so copyout.c -ldl
copyout=$work/copyout.so

# Peers, each doing the doubling job as closely as it can.
# ImageMagick holds every page of the file in its pixel cache (some 3 GB for
# 100 pages); Debian's policy (256 MiB memory, 1 GiB disk) makes it fail with
# "cache resources exhausted", so it runs under a raised policy.
mkdir -p im-policy
cat > im-policy/policy.xml <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH=$work/im-policy
im() { convert "$1" -sample 100%x200% -density 204x196 -units PixelsPerInch -compress Fax "$2"; }
gmagick() { gm convert "$1" -sample 100%x200% -density 204x196 -units PixelsPerInch -compress Fax "$2"; }
# netpbm: one pipeline per page, as pamenlarge takes only the first image of
# a stream. FillOrder stays 1: pamtotiff -lsb2msb garbles the rows (the
# pixel check below catches it).
netpbm() {
  local in=$1 out=$2 dir
  dir=$(mktemp -d)
  tifftopnm -quiet "$in" | pamsplit -padname=5 - "$dir/page-%d.pbm" 2>/dev/null
  rm -f "$out"
  local append=""
  for page in "$dir"/page-*.pbm; do
    pamenlarge -xscale=1 -yscale=2 "$page" |
      pamtotiff -quiet -g3 -xresolution=204 -yresolution=196 -resolutionunit=inch $append -output "$out"
    append=-append
  done
  rm -rf "$dir"
}
export -f im gmagick netpbm

# A peer counts only if its pages equal finefax's, pixel for pixel.
"$ff" normal-100.tif ref-100.tif
tifftopnm -quiet ref-100.tif > ref-100.pbm
peers=()
for peer in im gmagick netpbm; do
  rm -f "peer-$peer.tif"
  if bash -c "$peer normal-100.tif peer-$peer.tif" 2> "peer-$peer.err" && tifftopnm -quiet "peer-$peer.tif" 2>/dev/null | cmp -s - ref-100.pbm; then
    peers+=("$peer")
    echo "$peer: correct" >&2
  else
    echo "$peer: FAILED or differs; see $work/peer-$peer.err" >&2
  fi
done

# Wall time.
hf() {  # [prepare=COMMAND] hf NAME COMMAND [RUNS]: appends "name min spread" to wall.txt
  hyperfine -N --warmup 1 --runs "${3:-$runs}" ${prepare:+--prepare "$prepare"} --export-json hf.json "$2" >/dev/null
  python3 - "$1" >> wall.txt <<'PY'
import json, sys
r = json.load(open("hf.json"))["results"][0]["times"]
print(sys.argv[1], min(r), max(r) - min(r))
PY
}
: > wall.txt
hf "finefax double normal-100" "$ff normal-100.tif out.tif"
hf "tiffcp floor normal-100" "tiffcp -c g3:1d normal-100.tif out.tif"
hf "finefax double normal-1000" "$ff normal-1000.tif out.tif"
hf "finefax copy fine-g4-20" "$ff fine-g4-20.tif out.tif"
hf "finefax halve fine-g4-20" "$ff -c fine-g4-20.tif out.tif"
hf "tiffcp floor fine-g4-20" "tiffcp -c g3:1d fine-g4-20.tif out.tif"
hf "finefax double blank-1000" "$ff blank-1000.tif out.tif"
hf "finefax fit a4-300-20" "$ff -f a4-300-20.tif out.tif"
hf "finefaxc fit a4-300-20" "$ff -f -c a4-300-20.tif out.tif"
hf "tiffcp floor a4-300-20" "tiffcp -c g3:1d a4-300-20.tif out.tif"
hf "gm fit a4-300-20" "gm convert a4-300-20.tif -resample 204x196 -threshold 50% -compress Fax out-gm.tif" 3
for peer in "${peers[@]}"; do
  hf "$peer double normal-100" "bash -c '$peer normal-100.tif out-$peer.tif'" 3  # tens of seconds each
done
# The sync before the rename, per file, and reading against mapping. All
# through env, so that only the shim differs, and each run after a sync(1),
# so that no run flushes what the one before left dirty. A one-page file is
# what a fax server mostly sees.
for input in normal-1 normal-100; do
  prepare=sync hf "synced double $input" "env LD_PRELOAD= $ff $input.tif out.tif" $((runs * 4))
  prepare=sync hf "unsynced double $input" "env LD_PRELOAD=$nosync $ff $input.tif out.tif" $((runs * 4))
done
prepare=sync hf "mapped double normal-100" "env LD_PRELOAD=$mapped $ff normal-100.tif out.tif" $((runs * 4))

# The copy into a pipe, per page: the minimum over 20 runs of each input.
: > copyout.txt
for input in normal-1 normal-100; do
  rm -f copyout.log
  for ((i = 0; i < 20; i++)); do
    COPYOUT_LOG=$work/copyout.log LD_PRELOAD=$copyout "$ff" "$input.tif" - | cat > /dev/null
  done
  echo "$input $(sort -n copyout.log | head -n 1 | cut -d' ' -f1) $(sort -n -k2 copyout.log | head -n 1 | cut -d' ' -f2) $(head -n 1 copyout.log | cut -d' ' -f3)" >> copyout.txt
done

# Instruction counts.
cg() {  # [preload=SHIM] cg NAME COMMAND...: appends "name instructions own" to ir.txt
  local name=$1; shift
  LD_PRELOAD=${preload:-} valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.err
  local total own
  total=$(callgrind_annotate --auto=no cg.out | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  # Exclusive cost of each function whose source is in src/ (inlined helpers
  # included; calls into libtiff and libc are theirs).
  own=$(callgrind_annotate --auto=no --inclusive=no --threshold=100 cg.out |
    awk -v src="$root/src/" 'index($0, src) && !/=>/ {gsub(",", "", $1); s += $1} END {print s + 0}')
  echo "$name $total $own" >> ir.txt
}
: > ir.txt
cg "finefax double normal-100" "$ff" normal-100.tif out.tif
cg "tiffcp floor normal-100" tiffcp -c g3:1d normal-100.tif out.tif
cg "finefax double normal-1000" "$ff" normal-1000.tif out.tif
cg "finefax copy fine-g4-20" "$ff" fine-g4-20.tif out.tif
cg "finefax halve fine-g4-20" "$ff" -c fine-g4-20.tif out.tif
cg "tiffcp floor fine-g4-20" tiffcp -c g3:1d fine-g4-20.tif out.tif
cg "finefax double blank-100" "$ff" blank-100.tif out.tif
cg "finefax double blank-1000" "$ff" blank-1000.tif out.tif
cg "finefax fit a4-300-20" "$ff" -f a4-300-20.tif out.tif
cg "finefaxc fit a4-300-20" "$ff" -f -c a4-300-20.tif out.tif
cg "tiffcp floor a4-300-20" tiffcp -c g3:1d a4-300-20.tif out.tif
# Reading against mapping: the tool and the floor, each both ways.
preload=$mapped cg "mapped double normal-100" "$ff" normal-100.tif out.tif
preload=$mapped cg "mapped copy fine-g4-20" "$ff" fine-g4-20.tif out.tif
preload=$mapped cg "mapped halve fine-g4-20" "$ff" -c fine-g4-20.tif out.tif
cg "unmapped floor normal-100" tiffcp -M -c g3:1d normal-100.tif out.tif
cg "unmapped floor fine-g4-20" tiffcp -M -c g3:1d fine-g4-20.tif out.tif

# Peak heap.
heap() {  # heap NAME COMMAND...: appends "name bytes" to heap.txt
  local name=$1; shift
  valgrind --tool=massif --massif-out-file=massif.out "$@" >/dev/null 2>&1
  awk -F= -v name="$name" '/^mem_heap_B=/ {h = $2} /^mem_heap_extra_B=/ {if (h + $2 > peak) peak = h + $2}
                           END {print name, peak}' massif.out >> heap.txt
}
: > heap.txt
heap "finefax double normal-100" "$ff" normal-100.tif out.tif
heap "finefax double normal-1000" "$ff" normal-1000.tif out.tif
heap "finefax double blank-100" "$ff" blank-100.tif out.tif
heap "finefax double blank-1000" "$ff" blank-1000.tif out.tif
heap "finefax fit a4-600-1" "$ff" -f a4-600-1.tif out.tif
/usr/bin/time -f "%M" -o time.txt "$ff" -f a4-600-1.tif out.tif
echo "a4-600-1 $(tail -n 1 time.txt)" > rss.txt

# Absurd resolutions on a real page (the first 300-dpi one, its two
# resolution fields rewritten in place; a negative one as a signed
# rational) and on an 8 x 8 page.
tiffcp -c g4 a4-300-20.tif,0 absurd-base.tif
python3 - <<'PY'
import struct
def absurd(src, dst, num, den, signed):
    b = bytearray(open(src, "rb").read())
    assert b[:2] == b"II"
    ifd = struct.unpack_from("<I", b, 4)[0]
    for i in range(struct.unpack_from("<H", b, ifd)[0]):
        at = ifd + 2 + 12 * i
        tag, kind, count, value = struct.unpack_from("<HHII", b, at)
        if tag in (282, 283):
            struct.pack_into("<H", b, at + 2, 10 if signed else 5)
            struct.pack_into("<ii" if signed else "<II", b, value, num, den)
    open(dst, "wb").write(b)
cases = {"zero": (0, 1, False), "negative": (-300, 1, True), "nan": (0, 0, False),
         "tiny": (1, 1000000000, False), "huge": (1000000000, 1, False)}
for name, (num, den, signed) in cases.items():
    absurd("absurd-base.tif", f"absurd-{name}.tif", num, den, signed)
PY
printf 'P1\n8 8\n%s\n' "$(printf '1 %.0s' $(seq 64))" | pamtotiff -quiet -none -xresolution=1 -yresolution=1 \
  -resolutionunit=inch > small.tif
python3 - <<'PY'
import struct
b = bytearray(open("small.tif", "rb").read())
order = "<" if b[:2] == b"II" else ">"
ifd = struct.unpack_from(order + "I", b, 4)[0]
for i in range(struct.unpack_from(order + "H", b, ifd)[0]):
    at = ifd + 2 + 12 * i
    tag, kind, count, value = struct.unpack_from(order + "HHII", b, at)
    if tag in (282, 283):
        struct.pack_into(order + "II", b, value, 1, 1000000000)
open("absurd-small-tiny.tif", "wb").write(b)
PY
: > absurd.txt
for name in zero negative nan tiny huge small-tiny; do
  /usr/bin/time -f "%e %M" -o time.txt "$ff" -f -v "absurd-$name.tif" out.tif 2> absurd.err && status=0 || status=$?
  echo "$name $(tail -n 1 time.txt) $status $(grep -m1 '^finefax' absurd.err | sed 's/^finefax: [^:]*: page 1: //')" >> absurd.txt
done

# Hostile files: a couple of hundred bytes that declare huge pages, each with
# one strip of a few bytes of Group 3 data. Wall time and peak resident
# memory of one run each (GNU time), and the status.
python3 - <<'PY'
import struct
def tiny(path, width, length, yres):
    data = b"\x00\x01" + b"\x55" * 30
    entries = [(256, 4, width), (257, 4, length), (258, 3, 1), (259, 3, 3), (262, 3, 0), (273, 4, 8),
               (277, 3, 1), (278, 4, length), (279, 4, len(data)), (282, 5, None), (283, 5, None), (296, 3, 2)]
    ifd = 8 + len(data)
    rationals = ifd + 2 + 12 * len(entries) + 4
    out = b"II*\x00" + struct.pack("<I", ifd) + data + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        if kind == 5:
            value = rationals if tag == 282 else rationals + 8
        out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    out += struct.pack("<I", 0) + struct.pack("<II", 204, 1) + struct.pack("<II", int(yres * 100), 100)
    open(path, "wb").write(out)
tiny("hostile-wide.tif", 1048576, 16384, 196)     # wider than any page may be
tiny("hostile-long.tif", 1728, 4294967295, 98)    # more rows than any page may have
tiny("hostile-limit.tif", 65536, 65536, 196)      # halved under -c: exactly 256 MiB
PY
# Strips that share their bytes: honest white Group 4 data (made by tiffcp),
# pointed at by every strip of a page, or by every page.
white_g4() {  # white_g4 ROWS OUT: one white 1728-pixel page of ROWS rows, Group 4, one strip
  python3 -c "import sys; sys.stdout.buffer.write(b'P4\n1728 $1\n' + bytes(216 * $1))" > white.pbm
  python3 - "$1" <<'PY'
import struct, sys
rows = int(sys.argv[1])
raw = open("white.pbm", "rb").read().split(b"\n", 2)[2]
entries = [(256, 4, 1728), (257, 4, rows), (258, 3, 1), (259, 3, 1), (262, 3, 0), (273, 4, 0), (277, 3, 1),
           (278, 4, rows), (279, 4, len(raw))]
data = 8 + 2 + 12 * len(entries) + 4
out = b"II*\x00" + struct.pack("<IH", 8, len(entries))
for tag, kind, value in entries:
    value = data if tag == 273 else value
    out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
open("white-none.tif", "wb").write(out + struct.pack("<I", 0) + raw)
PY
  tiffcp -c g4 -r "$1" white-none.tif "$2"
}
white_g4 38837 white-38837.tif
white_g4 77671 white-77671.tif
python3 - <<'PY'
import struct
def strip_of(path):
    b = open(path, "rb").read()
    ifd = struct.unpack("<I", b[4:8])[0]
    fields = {}
    for i in range(struct.unpack("<H", b[ifd:ifd + 2])[0]):
        tag, _, _, value = struct.unpack("<HHII", b[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        fields[tag] = value
    return b[fields[273]:fields[273] + fields[279]]
def shared(path, pages, length, rows_per_strip, strips, strip):
    # Every strip of every page at the one copy of `strip`; every page at
    # 98 lpi (doubled), its resolutions at one pair of values.
    out = bytearray(b"II*\x00\x00\x00\x00\x00") + strip
    out += b"\x00" * (len(out) % 2)
    resolution = len(out)
    out += struct.pack("<IIII", 204, 1, 98, 1)
    pointer = 4
    for _ in range(pages):
        out += b"\x00" * (len(out) % 2)
        arrays = len(out)
        if strips > 1:
            out += struct.pack("<%dI" % strips, *[8] * strips) + struct.pack("<%dI" % strips, *[len(strip)] * strips)
        entries = [(256, 4, 1, 1728), (257, 4, 1, length), (258, 3, 1, 1), (259, 3, 1, 4), (262, 3, 1, 0),
                   (273, 4, strips, arrays if strips > 1 else 8), (277, 3, 1, 1), (278, 4, 1, rows_per_strip),
                   (279, 4, strips, arrays + 4 * strips if strips > 1 else len(strip)),
                   (282, 5, 1, resolution), (283, 5, 1, resolution + 8), (296, 3, 1, 2)]
        struct.pack_into("<I", out, pointer, len(out))
        out += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            out += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value))
        pointer = len(out)
        out += b"\x00" * 4
    open(path, "wb").write(out)
# 16 strips of 38,837 rows at one strip padded to 8,300 bytes, so that the
# strips declare 16 times what the page needs at 1/1024.
strip = strip_of("white-38837.tif")
strip += bytes(max(0, 8300 - len(strip)))
shared("hostile-shared16.tif", 1, 621378, 38837, 16, strip)
shared("hostile-shared16x10.tif", 10, 621378, 38837, 16, strip)
# 540 pages of 16 MiB each (77,671 rows), all at one strip.
shared("hostile-shared540.tif", 540, 77671, 77671, 1, strip_of("white-77671.tif"))
PY
: > hostile.txt
for job in "wide:hostile-wide.tif" "long:hostile-long.tif" "limit:-c hostile-limit.tif" \
           "shared16:hostile-shared16.tif" "shared16x10:hostile-shared16x10.tif" "shared540:hostile-shared540.tif"; do
  name=${job%%:*}
  args=${job#*:}
  file=${args##* }
  # shellcheck disable=SC2086  # the options are words
  /usr/bin/time -f "%e %M" -o time.txt "$ff" $args out.tif >/dev/null 2>&1 && status=0 || status=$?
  echo "hostile $name $file $(stat -c %s "$file") $(tail -n 1 time.txt) $status $(stat -c %s out.tif 2>/dev/null || echo 0)" >> hostile.txt
  rm -f out.tif
done

python3 - "${peers[*]:-}" > report.md <<'PY'
import sys
peers = sys.argv[1].split()
def table(path, cols):
    rows = {}
    for line in open(path):
        parts = line.split()
        rows[" ".join(parts[:3])] = [float(x) for x in parts[3:3 + cols]]
    return rows
wall, ir, heap = table("wall.txt", 2), table("ir.txt", 2), table("heap.txt", 1)
out = []
out.append("### Instructions (callgrind), as ratios to the floor on the same input\n")
out.append("| job | input | finefax | floor `tiffcp -c g3:1d` | ratio | target |")
out.append("|---|---|---:|---:|---:|---|")
def ratio_row(job, name, floor, target):
    a, b = ir[name][0], ir[floor][0]
    out.append(f"| {job} | {name.split()[-1]} | {a:,.0f} | {b:,.0f} | {a / b:.3f} | {target} |")
ratio_row("doubling", "finefax double normal-100", "tiffcp floor normal-100", "<= 1.65")
ratio_row("copying", "finefax copy fine-g4-20", "tiffcp floor fine-g4-20", "<= 1.05")
ratio_row("halving (-c)", "finefax halve fine-g4-20", "tiffcp floor fine-g4-20", "<= 0.85")
ratio_row("fitting (-f), A4 at 300 dpi", "finefax fit a4-300-20", "tiffcp floor a4-300-20", "<= 2.0 (goal 1.5)")
ratio_row("fitting (-f -c), A4 at 300 dpi", "finefaxc fit a4-300-20", "tiffcp floor a4-300-20", "<= 2.0 (goal 1.5)")
n100, n1000 = ir["finefax double normal-100"][0], ir["finefax double normal-1000"][0]
b100, b1000 = ir["finefax double blank-100"][0], ir["finefax double blank-1000"][0]
out.append("")
out.append("| scaling | 100 pages | 1000 pages | ratio | target |")
out.append("|---|---:|---:|---:|---|")
out.append(f"| form pages, doubled | {n100:,.0f} | {n1000:,.0f} | {n1000 / n100:.2f} | <= 10.5 |")
out.append(f"| near-blank pages, doubled | {b100:,.0f} | {b1000:,.0f} | {b1000 / b100:.2f} | <= 10.5 |")
own = ir["finefax double normal-100"]
out.append("")
out.append(f"The tool's own code (`src/`, outside libtiff and libc) in the doubling run of 100 pages: "
           f"{own[1]:,.0f} of {own[0]:,.0f} instructions, {100 * own[1] / own[0]:.2f}% (target <= 3%).")
out.append("\n### Wall time (hyperfine: minimum and spread over the runs)\n")
out.append("| command | input | min (s) | spread (s) | x finefax |")
out.append("|---|---|---:|---:|---:|")
base = {"normal-100": wall["finefax double normal-100"][0], "fine-g4-20": wall["finefax copy fine-g4-20"][0],
        "normal-1000": wall["finefax double normal-1000"][0], "blank-1000": wall["finefax double blank-1000"][0],
        "a4-300-20": wall["finefax fit a4-300-20"][0]}
for name, (mn, spread) in wall.items():
    tool, job, inp = name.split()
    if tool in ("synced", "unsynced", "mapped"):
        continue
    label = {"im": "ImageMagick `convert -sample 100%x200% -compress Fax`",
             "gmagick": "GraphicsMagick `gm convert -sample 100%x200% -compress Fax`",
             "netpbm": "netpbm `tifftopnm \\| pamenlarge -yscale=2 \\| pamtotiff -g3`, per page",
             "gm": "GraphicsMagick `gm convert -resample 204x196 -threshold 50% -compress Fax`",
             "finefaxc": "finefax (fit, -c)",
             "tiffcp": "floor: `tiffcp -c g3:1d`"}.get(tool, f"finefax ({job})")
    out.append(f"| {label} | {inp} | {mn:.3f} | {spread:.3f} | {mn / base[inp]:.2f} |")
if peers:
    fastest = min(wall[f"{p} double normal-100"][0] for p in peers)
    out.append(f"\nFastest correct general-purpose peer on 100 pages: {fastest / base['normal-100']:.1f} times "
               f"finefax's wall time (target >= 10).")
gm, fit = wall["gm fit a4-300-20"][0], wall["finefax fit a4-300-20"][0]
out.append(f"\nGraphicsMagick on the 20 A4 pages at 300 dpi: {gm / fit:.1f} times finefax -f's wall time "
           f"(target >= 15).")
out.append("\n### Reading the input instead of mapping it (callgrind)\n")
out.append("| job | input | read (now) | mapped | ratio | floor read / mapped |")
out.append("|---|---|---:|---:|---:|---:|")
for job, inp in (("double", "normal-100"), ("copy", "fine-g4-20"), ("halve", "fine-g4-20")):
    a, b = ir[f"finefax {job} {inp}"][0], ir[f"mapped {job} {inp}"][0]
    f = ir[f"unmapped floor {inp}"][0] / ir[f"tiffcp floor {inp}"][0]
    out.append(f"| {job} | {inp} | {a:,.0f} | {b:,.0f} | {a / b:.4f} | {f:.4f} |")
out.append("\nCallgrind counts only the process's own instructions: the copy that read(2)")
out.append("makes in the kernel, and the page faults of a mapping, show in wall time only.")
out.append("\n### Wall time of the sync and of reading (hyperfine after sync(1): minimum and spread)\n")
out.append("| input | now (s) | spread | variant (s) | spread | now - variant (ms) |")
out.append("|---|---:|---:|---:|---:|---:|")
def cost_row(label, now, variant):
    (a, sa), (b, sb) = wall[now], wall[variant]
    out.append(f"| {label} | {a:.4f} | {sa:.4f} | {b:.4f} | {sb:.4f} | {1000 * (a - b):.1f} |")
cost_row("normal-1, variant with fsync a no-op", "synced double normal-1", "unsynced double normal-1")
cost_row("normal-100, variant with fsync a no-op", "synced double normal-100", "unsynced double normal-100")
cost_row("normal-100, variant mapping the input", "synced double normal-100", "mapped double normal-100")
out.append("\n### The copy of a pipe output (copyout.so: time inside the copy's pread and write, minimum of 20 runs)\n")
out.append("| input | pages | bytes | wall (ms) | CPU (ms) | wall per page (us) | CPU per page (us) |")
out.append("|---|---:|---:|---:|---:|---:|---:|")
for line in open("copyout.txt"):
    name, wall_ns, cpu_ns, nbytes = line.split()
    pages = int(name.split("-")[1])
    out.append(f"| {name} | {pages} | {int(nbytes):,} | {int(wall_ns) / 1e6:.2f} | {int(cpu_ns) / 1e6:.2f} | "
               f"{int(wall_ns) / 1e3 / pages:.0f} | {int(cpu_ns) / 1e3 / pages:.0f} |")
out.append("\n### Peak heap (massif)\n")
out.append("| input | peak heap (bytes) |")
out.append("|---|---:|")
for name, (b,) in heap.items():
    job = {"double": "doubled", "fit": "fitted (-f)"}[name.split()[1]]
    out.append(f"| {name.split()[-1]}, {job} | {b:,.0f} |")
for line in open("rss.txt"):
    name, kib = line.split()
    out.append(f"\nPeak resident memory (GNU time) fitting {name}: {int(kib) / 1024:.1f} MiB (target <= 64).")
out.append("\n### Absurd resolutions under -f (GNU time, one run each)\n")
out.append("| file | wall (s) | peak resident (KiB) | status | -v says |")
out.append("|---|---:|---:|---:|---|")
for line in open("absurd.txt"):
    name, secs, kib, status, said = (line.rstrip("\n").split(" ", 4) + [""])[:5]
    out.append(f"| absurd-{name}.tif | {float(secs):.2f} | {int(kib):,} | {status} | {said} |")
out.append("\n### Hostile files (GNU time, one run each)\n")
out.append("| file | size (bytes) | declares | wall (s) | peak resident (KiB) | status | output (bytes) |")
out.append("|---|---:|---|---:|---:|---:|---:|")
declares = {"wide": "1048576 x 16384", "long": "1728 x 4294967295", "limit": "65536 x 65536 at 196, -c",
            "shared16": "1728 x 621378 in 16 strips at the same bytes",
            "shared16x10": "10 such pages", "shared540": "540 pages of 16 MiB at one 9.7 KB strip"}
for line in open("hostile.txt"):
    _, name, path, size, secs, kib, status, output = line.split()
    out.append(f"| {path} | {int(size):,} | {declares[name]} | {float(secs):.2f} | {int(kib):,} | {status} | {int(output):,} |")
print("\n".join(out))
PY
# Real documents under -f: every rendering checked (bench/real-documents.sh).
{ echo; echo "### Real documents under -f"; echo; echo '```'; bash "$root/bench/real-documents.sh" "$ff"; echo '```'; } >> report.md
cat report.md
