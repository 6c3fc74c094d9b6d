#include "image/bit_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Both forms of the word count against the compiler's: the field sums can
// go wrong only where a field's carry reaches the next (a full byte, all
// ones) or in the last multiply's top byte, so the table has those beside
// single bits, alternating patterns and random words.
TEST(BitCount, WordCountsMatchTheBuiltin) {
  std::vector<uint64_t> words = {0,
                                 ~uint64_t{0},
                                 0x5555555555555555u,
                                 0xaaaaaaaaaaaaaaaau,
                                 0x0f0f0f0f0f0f0f0fu,
                                 0xf0f0f0f0f0f0f0f0u,
                                 0x00000000ffffffffu,
                                 0xffffffff00000000u,
                                 0xff00ff00ff00ff00u,
                                 0x8000000000000001u,
                                 0x7fffffffffffffffu,
                                 0xfffffffffffffffeu};
  for (uint32_t i = 0; i < 64; ++i) {
    words.push_back(uint64_t{1} << i);
    words.push_back(~(uint64_t{1} << i));
    words.push_back(~uint64_t{0} >> i);  // the masks bilevel_dither counts under
  }
  std::mt19937_64 random(28);
  for (int i = 0; i < 10000; ++i) {
    const uint64_t w = random();
    words.push_back(w);
    words.push_back(w & random() & random());  // sparse, like ink on paper
  }
  for (const uint64_t w : words) {
    const uint32_t want = static_cast<uint32_t>(__builtin_popcountll(w));
    EXPECT_EQ(wordBitsByFields(w), want) << std::hex << w;
    EXPECT_EQ(wordBits(w), want) << std::hex << w;
  }
}

TEST(BitCount, EveryByteMatchesTheBuiltin) {
  for (uint32_t b = 0; b < 256; ++b) {
    EXPECT_EQ(byteBits(static_cast<uint8_t>(b)), static_cast<uint32_t>(__builtin_popcount(b))) << b;
  }
}

}  // namespace
