// Turning and mirroring whole packed bilevel pages: TIFF's eight
// orientations made upright, and the quarter turns that lay a landscape page
// on portrait paper, top to the left or to the right. Quarter turns move 8 x 8 blocks of pixels at a time
// (eight bytes in, one bit-matrix transpose, eight bytes out); mirroring
// works on whole bytes. Padding bits of the input are never read into a
// pixel, and every output row's padding is 0.
#include "image/bilevel.h"

#include <cstring>
#include <vector>

namespace {

// The bits of each byte in reverse order: a byte mirrored.
struct ReversedBytes {
  uint8_t value[256];
  constexpr ReversedBytes() : value() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned r = 0;
      for (unsigned k = 0; k < 8; ++k) r |= ((b >> k) & 1u) << (7 - k);
      value[b] = static_cast<uint8_t>(r);
    }
  }
};
constexpr ReversedBytes kReversed;

// The mask of a row's last byte that keeps only pixels (width > 0).
uint8_t lastByteMask(uint32_t width) {
  const unsigned used = width % 8;
  return used == 0 ? uint8_t{0xff} : static_cast<uint8_t>(0xff00u >> used);
}

// Copies a row, its padding cleared.
void copyRow(const uint8_t* in, uint32_t width, uint8_t* out) {
  const uint64_t stride = packedStride(width);
  memcpy(out, in, stride);
  out[stride - 1] &= lastByteMask(width);
}

// Writes the row mirrored left to right: out(c) = in(width - 1 - c). The
// row reversed byte by byte puts pixel c at bit position c + pad, where pad
// is the number of padding bits; shifting it left by pad aligns it and
// pushes the input's padding out.
void mirrorRow(const uint8_t* in, uint32_t width, uint8_t* out) {
  const uint64_t stride = packedStride(width);
  const unsigned pad = static_cast<unsigned>(stride * 8 - width);
  for (uint64_t i = 0; i < stride; ++i) {
    const unsigned here = kReversed.value[in[stride - 1 - i]];
    const unsigned next = i + 1 < stride ? kReversed.value[in[stride - 2 - i]] : 0u;
    out[i] = static_cast<uint8_t>((here << pad | next >> (8 - pad)) & 0xff);
  }
  out[stride - 1] &= lastByteMask(width);
}

// Transposes an 8 x 8 bit matrix held as eight bytes, row 0 in the most
// significant byte and column 0 in each byte's most significant bit (the
// classic three-step swap of 1 x 1, 2 x 2 and 4 x 4 blocks).
uint64_t transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// The quarter turns: out(Y, X) = in(r, c) with r = X or rows - 1 - X and
// c = Y or width - 1 - Y. The eight source rows that become output columns
// X .. X+7 are cut into 8 x 8 blocks, a byte of each; a block is transposed
// into one byte of eight output rows. The output is cleared first, so white
// blocks, most of a page, cost a test.
void quarterTurn(const uint8_t* in, uint32_t width, uint32_t rows, bool rowsBackwards, bool columnsBackwards,
                 uint8_t* out) {
  const uint64_t inStride = packedStride(width);
  const uint64_t outStride = packedStride(rows);
  memset(out, 0, outStride * width);
  const std::vector<uint8_t> white(inStride, 0);
  for (uint32_t x0 = 0; x0 < rows; x0 += 8) {
    const uint8_t* src[8];
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t x = x0 + k;
      src[k] = x >= rows ? white.data() : in + uint64_t{rowsBackwards ? rows - 1 - x : x} * inStride;
    }
    uint8_t* column = out + x0 / 8;
    for (uint64_t b = 0; b < inStride; ++b) {
      uint64_t m = 0;
      for (uint32_t k = 0; k < 8; ++k) m = m << 8 | src[k][b];
      if (m == 0) continue;
      m = transpose8(m);
      // Padding columns (c >= width) have no output row and are dropped.
      for (uint32_t k = 0; k < 8; ++k) {
        const uint64_t c = b * 8 + k;
        if (c >= width) break;
        const uint64_t y = columnsBackwards ? width - 1 - c : c;
        column[y * outStride] = static_cast<uint8_t>(m >> (56 - 8 * k));
      }
    }
  }
}

}  // namespace

void orientPage(const uint8_t* in, uint32_t width, uint32_t rows, uint16_t orientation, uint8_t* out) {
  if (width == 0 || rows == 0) return;
  const uint64_t stride = packedStride(width);
  const UprightMove move = uprightMove(orientation);
  if (move.transpose) {
    quarterTurn(in, width, rows, move.rowsBackwards, move.columnsBackwards, out);
    return;
  }
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* src = in + uint64_t{move.rowsBackwards ? rows - 1 - r : r} * stride;
    uint8_t* dst = out + uint64_t{r} * stride;
    if (move.columnsBackwards)
      mirrorRow(src, width, dst);
    else
      copyRow(src, width, dst);
  }
}

void turnLeft(const uint8_t* in, uint32_t width, uint32_t rows, uint8_t* out) {
  orientPage(in, width, rows, kTurnLeftOrientation, out);
}

void turnRight(const uint8_t* in, uint32_t width, uint32_t rows, uint8_t* out) {
  orientPage(in, width, rows, kTurnRightOrientation, out);
}
