// Prints the lean measureSkew finds on a raw PBM (P4) fax page: the skew in
// hundredths of a degree (> 0: lines falling to the right), once its dark
// border and specks are cleared as -f clears them,, "uneven" when
// its halves disagree, or "none". bench/deskew-check.sh builds and runs it.
//   skew_probe PAGE.pbm [YDPI]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/page_cleanup.h"

int main(int argc, char** argv) {
  if (argc < 2) return 255;
  FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) return 255;
  unsigned width = 0, rows = 0;
  if (std::fgetc(f) != 'P' || std::fgetc(f) != '4') return 255;
  unsigned* fields[2] = {&width, &rows};
  for (unsigned*& field : fields) {
    int c = std::fgetc(f);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
      if (c == '#') while (c != '\n' && c != EOF) c = std::fgetc(f);
      c = std::fgetc(f);
    }
    std::ungetc(c, f);
    if (std::fscanf(f, "%u", field) != 1) return 255;
  }
  std::fgetc(f);
  const size_t stride = (width + 7) / 8;
  std::vector<uint8_t> bits(stride * rows);
  if (std::fread(bits.data(), 1, bits.size(), f) != bits.size()) return 255;
  std::fclose(f);
  CleanPage page;
  page.bits = bits.data();
  page.width = width;
  page.rows = rows;
  page.yDpi = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 196;
  // As cleanPage measures it: after the border and the specks.
  clearDarkBorder(page);
  removeSpecks(page);
  int32_t skew = 0;
  bool uneven = false;
  if (!measureSkew(page, &skew, &uneven)) {
    std::printf("none\n");
    return 0;
  }
  std::printf("%d%s\n", skew, uneven ? " uneven" : "");
  return 0;
}
