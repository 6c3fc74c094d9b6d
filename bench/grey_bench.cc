// The grey page unit alone, for bench/grey-bench.sh: reads a binary PGM
// (P5, 8-bit), streams it row by row through the area scaler to
// outWidth x outRows, makes that bilevel with binarizeGreyPage and writes a
// binary PBM (P4, whose rows are packed exactly as the unit's output). The
// work that callgrind counts is inside startGreyScale, pushGreyRow and
// binarizeGreyPage; reading and writing the files is not ours to count.
// Prints the share of the page halftoned.
// Usage: grey_bench in.pgm outWidth outRows auto|text|photo out.pbm
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/grey.h"

namespace {

// Reads one whitespace-separated number of a PNM header, skipping comments.
bool headerNumber(FILE* f, unsigned long* value) {
  int c = fgetc(f);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = fgetc(f);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = fgetc(f);
  }
  if (c < '0' || c > '9') return false;
  *value = 0;
  while (c >= '0' && c <= '9') {
    *value = *value * 10 + static_cast<unsigned long>(c - '0');
    c = fgetc(f);
  }
  return true;  // the one whitespace byte after the number is consumed
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: grey_bench in.pgm outWidth outRows auto|text|photo out.pbm\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  char magic[2] = {0, 0};
  unsigned long width = 0, rows = 0, maxval = 0;
  if (!in || fread(magic, 1, 2, in) != 2 || memcmp(magic, "P5", 2) != 0 || !headerNumber(in, &width) ||
      !headerNumber(in, &rows) || !headerNumber(in, &maxval) || maxval != 255) {
    fprintf(stderr, "grey_bench: %s is not an 8-bit binary PGM\n", argv[1]);
    return 2;
  }
  const uint32_t outWidth = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
  const uint32_t outRows = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));
  const GreyMode mode = strcmp(argv[4], "text") == 0    ? GreyMode::Text
                        : strcmp(argv[4], "photo") == 0 ? GreyMode::Photo
                                                        : GreyMode::Auto;
  std::vector<uint8_t> row(width), grey(uint64_t{outWidth} * outRows);
  GreyScaler scaler;
  if (!startGreyScale(&scaler, static_cast<uint32_t>(width), static_cast<uint32_t>(rows), outWidth, outRows,
                      grey.data())) {
    fprintf(stderr, "grey_bench: scale refused\n");
    return 2;
  }
  for (unsigned long y = 0; y < rows; ++y) {
    if (fread(row.data(), 1, width, in) != width) {
      fprintf(stderr, "grey_bench: %s is cut short\n", argv[1]);
      return 2;
    }
    pushGreyRow(&scaler, row.data());
  }
  fclose(in);
  std::vector<uint8_t> out(packedStride(outWidth) * outRows);
  GreyStats stats;
  if (!binarizeGreyPage(grey.data(), outWidth, outRows, mode, out.data(), &stats)) {
    fprintf(stderr, "grey_bench: out of memory\n");
    return 2;
  }
  FILE* pbm = fopen(argv[5], "wb");
  if (!pbm) return 2;
  fprintf(pbm, "P4\n%u %u\n", outWidth, outRows);
  fwrite(out.data(), 1, out.size(), pbm);
  fclose(pbm);
  printf("halftoned %.1f %%\n", 100.0 * static_cast<double>(stats.halftoned) / static_cast<double>(stats.pixels));
  return 0;
}
