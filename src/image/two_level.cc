// The two-level rule (two_level.h).
#include "image/two_level.h"

#include <algorithm>
#include <cstring>

#include "image/bilevel.h"

void TwoLevel::feed(const uint8_t* grey, uint32_t row) {
  if (!possible) return;
  uint8_t* out = recording ? twin + row * stride : nullptr;
  if (out != nullptr) std::memset(out, 0, static_cast<size_t>(stride));
  if (first < 0) first = grey[0];
  for (uint32_t x = 0; x < width; ++x) {
    const int v = grey[x];
    if (v == first) continue;
    if (second < 0) second = v;
    if (v != second) {
      possible = false;  // the rows above are still held, for replay()
      return;
    }
    if (out != nullptr) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80u >> (x & 7)));
  }
}

bool TwoLevel::twoLevels() const {
  if (!possible) return false;
  const int darker = second < 0 ? first : std::min(first, second);
  return oneBit || darker < 128;
}

void TwoLevel::replay(uint32_t rows, uint8_t* row, GreyScaler* scaler) const {
  const uint8_t values[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second < 0 ? first : second)};
  // The 8 grey pixels of every byte of bits, looked up whole.
  uint8_t pixels[256][8];
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned k = 0; k < 8; ++k) pixels[b][k] = values[(b >> (7 - k)) & 1];
  const uint32_t whole = width / 8;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* bits = twin + r * stride;
    for (uint32_t i = 0; i < whole; ++i) std::memcpy(row + 8 * i, pixels[bits[i]], 8);
    for (uint32_t x = whole * 8; x < width; ++x) row[x] = values[(bits[x >> 3] >> (7 - (x & 7))) & 1];
    pushGreyRow(scaler, row);
  }
}

bool TwoLevel::finish(uint32_t rows) {
  if (!twinHeld()) return false;
  const int darker = second < 0 ? first : std::min(first, second);
  // A 1-bit page is bilevel whatever it holds: blank, its darker colour
  // black as for one in strips.
  if (oneBit && darker >= 128) {
    if (second < 0) return true;
  } else if (darker >= 128) {
    return false;
  }
  // Bits mark `second`; when `first` is the black one they are turned over.
  if (darker == first) {
    const uint8_t keep = static_cast<uint8_t>(width % 8 == 0 ? 0xff : 0xff << (8 - width % 8));
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* out = twin + r * stride;
      for (uint64_t i = 0; i < stride; ++i) out[i] = static_cast<uint8_t>(~out[i]);
      out[stride - 1] &= keep;
    }
  }
  return true;
}
