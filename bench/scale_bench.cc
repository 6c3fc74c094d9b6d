// The page image unit alone, for bench/scale-bench.sh to count its
// instructions: reads every page of a bilevel WhiteIsZero TIFF with
// TIFFReadScanline (libtiff's own decoding), then, unless the mode is
// `decode`, scales each page to its true size centred on a fax page 1728
// pixels wide (204 dpi across, `lpi` down) with scalePage, or turns it with
// turnLeft (`turn`). Prints a hash of the output, so that two builds can be
// compared. Usage: scale_bench decode|scale|turn input.tif [lpi]
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bilevel.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: scale_bench decode|scale|turn input.tif [lpi]\n");
    return 2;
  }
  const char* mode = argv[1];
  const double lpi = argc > 3 ? atof(argv[3]) : 196.0;
  TIFF* tif = TIFFOpen(argv[2], "r");
  if (tif == nullptr) return 1;
  uint64_t pages = 0, pixels = 0, outPixels = 0;
  uint32_t checksum = 0;
  std::vector<uint8_t> page, out;
  do {
    uint32_t width = 0, rows = 0;
    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &rows);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    const uint64_t stride = packedStride(width);
    page.resize(stride * rows);
    for (uint32_t r = 0; r < rows; ++r)
      if (TIFFReadScanline(tif, &page[r * stride], r, 0) < 0) return 1;
    ++pages;
    pixels += uint64_t{width} * rows;
    if (strcmp(mode, "decode") == 0) {
      checksum += page[page.size() / 2];
      continue;
    }
    if (strcmp(mode, "turn") == 0) {
      out.resize(packedStride(rows) * width);
      turnLeft(page.data(), width, rows, out.data());
      for (uint8_t b : out) checksum = (checksum ^ b) * 16777619u;
      continue;
    }
    ScaleSpec spec;
    spec.inWidth = width;
    spec.inRows = rows;
    spec.outWidth = static_cast<uint32_t>(width * 204.0 / xres + 0.5);
    spec.outRows = static_cast<uint32_t>(rows * lpi / yres + 0.5);
    spec.pageWidth = 1728;
    spec.left = (1728 - static_cast<int32_t>(spec.outWidth)) / 2;
    out.resize(packedStride(1728) * spec.outRows);
    bool cut = false;
    if (!scalePage(spec, page.data(), out.data(), &cut)) return 1;
    outPixels += uint64_t{1728} * spec.outRows;
    for (uint8_t b : out) checksum = (checksum ^ b) * 16777619u;
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  printf("%s: %llu pages, %llu input pixels, %llu output pixels, hash %u\n", mode,
         static_cast<unsigned long long>(pages), static_cast<unsigned long long>(pixels),
         static_cast<unsigned long long>(outPixels), checksum);
  return 0;
}
