// Set bits of a packed word or byte, counted inline. The default x86-64
// target has no popcnt instruction, so __builtin_popcount there is a call
// to a library routine that looks each byte up in a table, paid once per
// word or byte counted. A word is counted here by adding bits in
// ever wider fields (a dozen instructions, no call, no branch), a byte by a
// 256-entry table; where the target does have the instruction (-mpopcnt,
// -march=native, or an architecture whose builtin is always inline) the
// builtin is used. Either way the count is the same.
#ifndef FINEFAX_IMAGE_BIT_COUNT_H
#define FINEFAX_IMAGE_BIT_COUNT_H

#include <cstdint>

#if defined(__POPCNT__) || defined(__aarch64__)
#define FINEFAX_BUILTIN_BIT_COUNT 1
#else
#define FINEFAX_BUILTIN_BIT_COUNT 0
#endif

// The count by fields: pairs of bits, then nibbles, then bytes, then the
// bytes summed into the top one by a multiply.
inline uint32_t wordBitsByFields(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<uint32_t>((v * 0x0101010101010101u) >> 56);
}

inline uint32_t wordBits(uint64_t v) {
#if FINEFAX_BUILTIN_BIT_COUNT
  return static_cast<uint32_t>(__builtin_popcountll(v));
#else
  return wordBitsByFields(v);
#endif
}

struct ByteBitsTable {
  uint8_t n[256];
  constexpr ByteBitsTable() : n() {
    for (uint32_t i = 0; i < 256; ++i) n[i] = static_cast<uint8_t>(i == 0 ? 0 : n[i >> 1] + (i & 1));
  }
};
inline constexpr ByteBitsTable kByteBits;

inline uint32_t byteBits(uint8_t b) { return kByteBits.n[b]; }

#endif  // FINEFAX_IMAGE_BIT_COUNT_H
