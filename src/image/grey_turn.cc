// Turning and mirroring whole grey pages: TIFF's eight orientations made
// upright, and the quarter turns that lay a landscape page on portrait
// paper. The same moves as the bilevel ones in bilevel_turn.cc, a byte per
// pixel. Quarter turns go in square blocks, so that both the rows read and
// the rows written stay in cache.
#include <algorithm>
#include <cstring>

#include "image/grey.h"

namespace {

// Side of the blocks a quarter turn moves: 64 x 64 bytes in and out fit in
// the first-level cache together.
constexpr uint32_t kBlock = 64;

// The quarter turns: out(Y, X) = in(r, c) with r = X or rows - 1 - X and
// c = Y or width - 1 - Y; `out` is `rows` wide.
void quarterTurn(const uint8_t* in, uint32_t width, uint32_t rows, bool rowsBackwards, bool columnsBackwards,
                 uint8_t* out) {
  for (uint32_t y0 = 0; y0 < width; y0 += kBlock) {
    const uint32_t y1 = std::min(width, y0 + kBlock);
    for (uint32_t x0 = 0; x0 < rows; x0 += kBlock) {
      const uint32_t x1 = std::min(rows, x0 + kBlock);
      for (uint32_t y = y0; y < y1; ++y) {
        const uint32_t c = columnsBackwards ? width - 1 - y : y;
        uint8_t* dst = out + uint64_t{y} * rows;
        for (uint32_t x = x0; x < x1; ++x) {
          const uint32_t r = rowsBackwards ? rows - 1 - x : x;
          dst[x] = in[uint64_t{r} * width + c];
        }
      }
    }
  }
}

}  // namespace

void orientGreyPage(const uint8_t* in, uint32_t width, uint32_t rows, uint16_t orientation, uint8_t* out) {
  if (width == 0 || rows == 0) return;
  switch (orientation) {
    case 5:  // row 0 at the left, column 0 at the top: a transpose
      quarterTurn(in, width, rows, false, false, out);
      return;
    case 6:  // row 0 at the right, column 0 at the top
      quarterTurn(in, width, rows, true, false, out);
      return;
    case 7:  // row 0 at the right, column 0 at the bottom
      quarterTurn(in, width, rows, true, true, out);
      return;
    case 8:  // row 0 at the left, column 0 at the bottom
      quarterTurn(in, width, rows, false, true, out);
      return;
    default:
      break;
  }
  const bool upsideDown = orientation == 3 || orientation == 4;
  const bool mirrored = orientation == 2 || orientation == 3;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* src = in + uint64_t{upsideDown ? rows - 1 - r : r} * width;
    uint8_t* dst = out + uint64_t{r} * width;
    if (mirrored)
      std::reverse_copy(src, src + width, dst);
    else
      memcpy(dst, src, width);
  }
}

void turnGreyPage(const uint8_t* in, uint32_t width, uint32_t rows, bool right, uint8_t* out) {
  // Left: the top row becomes the left column, as a reader does for a page
  // stored with Orientation 8; right: it becomes the right column
  // (Orientation 6).
  orientGreyPage(in, width, rows, right ? 6 : 8, out);
}
