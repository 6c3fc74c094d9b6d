// The two-level rule (two_level.h). A page is read here pixel by pixel
// once, the most of any stage on a page that proves two-level, so each row
// is tested whole: 8 pixels, one byte of the twin, in a 64-bit word in the
// plain loop, 32 at a time with AVX2, both giving the same bytes.
#include "image/two_level.h"

#include <algorithm>
#include <cstring>

#include "image/bilevel.h"
#include "image/simd.h"

#if FINEFAX_HAVE_AVX2_CODE
#include <immintrin.h>
#endif

namespace {

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint64_t kEveryByte = 0x0101010101010101u;

// The top bit of each byte of `v` set where that byte is not 0, the others
// clear: exact, as no byte's sum carries into the next.
uint64_t nonZeroBytes(uint64_t v) { return (((v & kLow7) + kLow7) | v) & kHighBits; }

// 8 pixels as one word, pixel k in byte k (the low byte first).
uint64_t eightPixels(const uint8_t* grey) {
  uint64_t v;
  std::memcpy(&v, grey, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Pixels [from, width) of a row, `from` a multiple of 8, when the page's two
// values are `first` and `second`: their bits (1 where not `first`) into
// `out` (when not null), its padding bits 0. False when some pixel is
// neither value (the bits are then unspecified). Whole bytes 8 pixels at a
// time in a 64-bit word.
bool plainRow(const uint8_t* grey, uint32_t from, uint32_t width, uint8_t first, uint8_t second, uint8_t* out) {
  const uint64_t firsts = kEveryByte * first;
  const uint64_t seconds = kEveryByte * second;
  uint64_t other = 0;  // top bits: some pixel neither first nor second
  uint32_t x = from;
  for (; x + 8 <= width; x += 8) {
    const uint64_t v = eightPixels(grey + x);
    const uint64_t notFirst = nonZeroBytes(v ^ firsts);
    other |= notFirst & nonZeroBytes(v ^ seconds);
    // The top bit of byte k to bit 7 - k of one byte: the bits, spaced 8
    // apart, multiplied into the top byte in the reverse order.
    if (out != nullptr) out[x >> 3] = static_cast<uint8_t>(((notFirst >> 7) * 0x8040201008040201u) >> 56);
  }
  if (x < width) {
    unsigned byte = 0;
    for (unsigned k = 0; x + k < width; ++k) {
      const unsigned notFirst = grey[x + k] != first;
      byte |= notFirst << (7 - k);
      other |= notFirst & unsigned{grey[x + k] != second};
    }
    if (out != nullptr) out[x >> 3] = static_cast<uint8_t>(byte);
  }
  return other == 0;
}

#if FINEFAX_HAVE_AVX2_CODE
// plainRow for pixels [0, done) 32 at a time, done the largest multiple of
// 32 within the row; the caller finishes the row with plainRow.
__attribute__((target("avx2"))) bool avx2Row(const uint8_t* grey, uint32_t width, uint8_t first, uint8_t second,
                                             uint8_t* out, uint32_t* done) {
  const __m256i f = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i s = _mm256_set1_epi8(static_cast<char>(second));
  // Each 8 bytes reversed, so that the mask's bytes come out leftmost pixel
  // in the most significant bit, as the twin packs them.
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                           1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  __m256i known = _mm256_set1_epi8(-1);  // every pixel so far first or second
  uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(grey + x));
    const __m256i isFirst = _mm256_cmpeq_epi8(v, f);
    known = _mm256_and_si256(known, _mm256_or_si256(isFirst, _mm256_cmpeq_epi8(v, s)));
    if (out != nullptr) {
      const auto bits = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(isFirst, reverse)));
      std::memcpy(out + (x >> 3), &bits, sizeof bits);  // x86 is little-endian: byte 0 first
    }
  }
  *done = x;
  return static_cast<uint32_t>(_mm256_movemask_epi8(known)) == 0xffffffffu;
}
#endif

// One row tested whole, by the loops this machine runs.
bool twoLevelRow(const uint8_t* grey, uint32_t width, uint8_t first, uint8_t second, uint8_t* out) {
  uint32_t done = 0;
#if FINEFAX_HAVE_AVX2_CODE
  if (avx2Loops() && !avx2Row(grey, width, first, second, out, &done)) return false;
#endif
  return plainRow(grey, done, width, first, second, out);
}

}  // namespace

void TwoLevel::feed(const uint8_t* grey, uint32_t row) {
  if (!possible) return;
  uint8_t* out = recording ? twin + row * stride : nullptr;
  if (first < 0) first = grey[0];
  const auto one = static_cast<uint8_t>(first);
  if (second >= 0) {
    if (!twoLevelRow(grey, width, one, static_cast<uint8_t>(second), out)) {
      possible = false;  // the rows above are still held, for replay()
    }
    return;
  }
  // A row of the first value alone (the top margin): its bits are 0.
  if (twoLevelRow(grey, width, one, one, out)) return;
  // The row where a second value shows first, pixel by pixel.
  if (out != nullptr) std::memset(out, 0, static_cast<size_t>(stride));
  for (uint32_t x = 0; x < width; ++x) {
    const int v = grey[x];
    if (v == first) continue;
    if (second < 0) second = v;
    if (v != second) {
      possible = false;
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
