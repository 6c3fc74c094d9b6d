// What a page costs in Group 3 one-dimensional coding, worked out from its
// runs before it is encoded: the run refuses a page whose output it cannot
// afford before writing any of it, so the count has to come from the pixels.
// Counting changes of colour is a few instructions a word, far less than
// encoding; the code lengths are bounded from above, so the figure is never
// less than what libtiff's encoder writes.
#include "image/bilevel.h"

#include <cstring>

namespace {

// Bits of one row's codes, from above: each row starts with a 12-bit EOL;
// a white run's terminating code is at most 8 bits, a black one's 12; a run
// of 64 or more also has a make-up code of at most 13 bits, and every 2,560
// pixels of a longer run one more of 12 bits.
uint64_t rowBitsFromRuns(uint64_t runs, uint32_t width) {
  const uint64_t whiteRuns = (runs + 1) / 2;
  const uint64_t blackRuns = runs / 2;
  const uint64_t longRuns = runs < width / 64 ? runs : width / 64;
  return 12 + 8 * whiteRuns + 12 * blackRuns + 13 * longRuns + 12 * (uint64_t{width} / 2560);
}

// Set bits of a word, in a few instructions without a call.
uint64_t bitsSet(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555u);
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return (w * 0x0101010101010101u) >> 56;
}

// Runs in a row: changes of colour, reading from a white pixel before the
// first (a row that starts black begins with an empty white run), plus one.
// Most words of a page are white and cost a load and a test.
uint64_t runsInRow(const uint8_t* row, uint32_t width) {
  uint64_t changes = 0;
  uint64_t carry = 0;  // the previous pixel, in the top bit
  const uint64_t whole = width / 64 * 8;  // bytes of words wholly inside the row
  uint64_t i = 0;
  for (; i < whole; i += 8) {
    uint64_t raw;
    std::memcpy(&raw, row + i, 8);
    if ((raw | carry) == 0) continue;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t w = __builtin_bswap64(raw);  // the first pixel in the top bit
#else
    const uint64_t w = raw;
#endif
    changes += bitsSet(w ^ (w >> 1 | carry));
    carry = w << 63;
  }
  // The rest, pixel by pixel; bits past the width are not pixels.
  for (uint64_t x = i * 8; x < width; ++x) {
    const uint64_t pixel = (uint64_t{row[x / 8]} >> (7 - x % 8)) & 1;
    changes += pixel != carry >> 63 ? uint64_t{1} : uint64_t{0};
    carry = pixel << 63;
  }
  return changes + 1;
}

}  // namespace

uint64_t group3BitsBound(const uint8_t* page, uint32_t width, uint64_t rows) {
  const uint64_t stride = packedStride(width);
  uint64_t bits = 0;
  for (uint64_t r = 0; r < rows; ++r) {
    bits += rowBitsFromRuns(runsInRow(page + r * stride, width), width);
  }
  return bits;
}

uint64_t runsInPage(const uint8_t* page, uint32_t width, uint64_t rows) {
  const uint64_t stride = packedStride(width);
  uint64_t runs = 0;
  for (uint64_t r = 0; r < rows; ++r) runs += runsInRow(page + r * stride, width);
  return runs;
}

uint64_t group3BitsMost(uint32_t width, uint64_t rows) { return rows * rowBitsFromRuns(uint64_t{width} + 1, width); }

uint64_t group3BitsFloor(uint32_t width, uint64_t rows) {
  // An EOL, then the white row in make-up codes of at least 5 bits for each
  // 2,560 pixels and a terminating code of at least 4.
  return rows * (12 + 5 * (uint64_t{width} / 2560) + 4);
}
