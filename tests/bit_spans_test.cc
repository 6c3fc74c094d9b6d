#include "image/bit_spans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

bool bitAt(const std::vector<uint8_t>& v, uint64_t i) { return (v[i / 8] >> (7 - i % 8)) & 1; }

// Every start within three bytes and every length up to five, against the
// bits one at a time: the cases of a tile's stretch starting on and off a
// byte, ending on and off one, and spanning one byte or several.
TEST(BitSpans, PlaceKeepsWhatIsBeforeAndCopiesEveryBit) {
  std::mt19937 random(11);
  for (uint64_t from = 0; from < 24; ++from) {
    for (uint64_t bits = 1; bits <= 40; ++bits) {
      std::vector<uint8_t> in((bits + 7) / 8);  // exactly the bytes the bits take
      for (uint8_t& b : in) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> out((from + bits + 7) / 8);
      for (uint8_t& b : out) b = static_cast<uint8_t>(random());
      const std::vector<uint8_t> before = out;
      placeBits(in.data(), bits, out.data(), from);
      for (uint64_t i = 0; i < from; ++i) ASSERT_EQ(bitAt(out, i), bitAt(before, i)) << from << " " << bits;
      for (uint64_t i = 0; i < bits; ++i) ASSERT_EQ(bitAt(out, from + i), bitAt(in, i)) << from << " " << bits;
    }
  }
}

TEST(BitSpans, ExtractStartsAtTheFirstByteAndClearsThePadding) {
  std::mt19937 random(12);
  for (uint64_t from = 0; from < 24; ++from) {
    for (uint64_t bits = 1; bits <= 40; ++bits) {
      std::vector<uint8_t> in((from + bits + 7) / 8);  // no byte past the last bit: a read past it is caught
      for (uint8_t& b : in) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> out((bits + 7) / 8, 0xa5);
      extractBits(in.data(), from, bits, out.data());
      for (uint64_t i = 0; i < bits; ++i) ASSERT_EQ(bitAt(out, i), bitAt(in, from + i)) << from << " " << bits;
      for (uint64_t i = bits; i < out.size() * 8; ++i) ASSERT_FALSE(bitAt(out, i)) << from << " " << bits;
    }
  }
}

}  // namespace
