// The page image unit alone, for bench/scale-bench.sh to count its
// instructions: reads every page of a bilevel WhiteIsZero TIFF with
// TIFFReadScanline (libtiff's own decoding), then, unless the mode is
// `decode`, scales each page to its true size centred on a fax page 1728
// pixels wide (204 dpi across, `lpi` down) with scalePage, or turns it with
// turnLeft (`turn`). Prints a hash of the output, so that two builds can be
// compared. `ink` scales as `scale` does (uncut) and compares the result with
// the area black covers in each output pixel, computed in double precision.
// Usage: scale_bench decode|scale|turn|ink input.tif [lpi]
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/bilevel.h"

namespace {

// What the scaled page's black pixels add up to against the area black
// covers (`ink`), and of the output pixels black touches or sets, how many
// are as "black where black covers half or more" says.
struct Ink {
  double covered = 0, output = 0;
  uint64_t touched = 0, agree = 0;
};

void compare(const std::vector<uint8_t>& page, uint32_t width, uint32_t rows, const std::vector<uint8_t>& out,
             uint32_t outWidth, uint32_t outRows, Ink* ink) {
  const double sx = double(width) / outWidth, sy = double(rows) / outRows;
  auto overlap = [](double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
  };
  const uint64_t stride = packedStride(width), outStride = packedStride(outWidth);
  std::vector<double> across(outWidth), area(uint64_t{outWidth} * outRows, 0.0);
  for (uint32_t y = 0; y < rows; ++y) {
    std::fill(across.begin(), across.end(), 0.0);
    bool any = false;
    for (uint32_t x = 0; x < width; ++x) {
      if (!((page[y * stride + x / 8] >> (7 - x % 8)) & 1)) continue;
      any = true;
      for (auto j = static_cast<uint32_t>(std::floor(x / sx)); j < outWidth && j * sx < x + 1; ++j)
        across[j] += overlap(x, x + 1, j * sx, (j + 1) * sx) / sx;
    }
    if (!any) continue;
    for (auto i = static_cast<uint32_t>(std::floor(y / sy)); i < outRows && i * sy < y + 1; ++i) {
      const double w = overlap(y, y + 1, i * sy, (i + 1) * sy) / sy;
      for (uint32_t j = 0; j < outWidth; ++j) area[uint64_t{i} * outWidth + j] += w * across[j];
    }
  }
  for (uint32_t i = 0; i < outRows; ++i)
    for (uint32_t j = 0; j < outWidth; ++j) {
      const double a = area[uint64_t{i} * outWidth + j];
      const bool black = (out[i * outStride + j / 8] >> (7 - j % 8)) & 1;
      ink->covered += a;
      ink->output += black;
      if (a == 0 && !black) continue;
      ++ink->touched;
      ink->agree += black == (a >= 0.5);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: scale_bench decode|scale|turn|ink input.tif [lpi]\n");
    return 2;
  }
  const char* mode = argv[1];
  const double lpi = argc > 3 ? atof(argv[3]) : 196.0;
  TIFF* tif = TIFFOpen(argv[2], "r");
  if (tif == nullptr) return 1;
  uint64_t pages = 0, pixels = 0, outPixels = 0;
  uint32_t checksum = 0;
  const bool inkMode = strcmp(mode, "ink") == 0;
  Ink ink;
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
    ScaleSpec placement;
    placement.inWidth = width;
    placement.inRows = rows;
    placement.outWidth = static_cast<uint32_t>(width * 204.0 / xres + 0.5);
    placement.outRows = static_cast<uint32_t>(rows * lpi / yres + 0.5);
    placement.pageWidth = inkMode ? placement.outWidth : 1728;
    placement.left = (static_cast<int32_t>(placement.pageWidth) - static_cast<int32_t>(placement.outWidth)) / 2;
    out.resize(packedStride(placement.pageWidth) * placement.outRows);
    bool cut = false;
    if (!scalePage(placement, page.data(), out.data(), &cut)) return 1;
    outPixels += uint64_t{placement.pageWidth} * placement.outRows;
    if (inkMode) compare(page, width, rows, out, placement.outWidth, placement.outRows, &ink);
    for (uint8_t b : out) checksum = (checksum ^ b) * 16777619u;
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  printf("%s: %llu pages, %llu input pixels, %llu output pixels, hash %u\n", mode,
         static_cast<unsigned long long>(pages), static_cast<unsigned long long>(pixels),
         static_cast<unsigned long long>(outPixels), checksum);
  if (inkMode)
    printf("ink %.3f agreement %.3f\n", ink.output / ink.covered, double(ink.agree) / double(ink.touched));
  return 0;
}
