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
  const UprightMove move = uprightMove(orientation);
  if (move.transpose) {
    quarterTurn(in, width, rows, move.rowsBackwards, move.columnsBackwards, out);
    return;
  }
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* src = in + uint64_t{move.rowsBackwards ? rows - 1 - r : r} * width;
    uint8_t* dst = out + uint64_t{r} * width;
    if (move.columnsBackwards)
      std::reverse_copy(src, src + width, dst);
    else
      memcpy(dst, src, width);
  }
}

void turnGreyPage(const uint8_t* in, uint32_t width, uint32_t rows, bool right, uint8_t* out) {
  orientGreyPage(in, width, rows, right ? kTurnRightOrientation : kTurnLeftOrientation, out);
}
