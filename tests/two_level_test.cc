#include "image/two_level.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/bilevel.h"
#include "loop_forms.h"

namespace {

// A page fed row by row to a TwoLevel holding its twin.
struct Fed {
  TwoLevel t;
  std::vector<uint8_t> twin;
  Fed(const std::vector<uint8_t>& grey, uint32_t width, bool oneBit = false) {
    const auto rows = static_cast<uint32_t>(grey.size() / width);
    t.width = width;
    t.stride = packedStride(width);
    t.oneBit = oneBit;
    twin.assign(t.stride * rows, 0xee);
    t.twin = twin.data();
    t.possible = t.recording = true;
    for (uint32_t r = 0; r < rows; ++r) t.feed(grey.data() + uint64_t{r} * width, r);
  }
};

// The bits a two-level page comes out as: 1 where the grey is `ink`,
// padding 0.
std::vector<uint8_t> bitsOf(const std::vector<uint8_t>& grey, uint32_t width, int ink) {
  const uint64_t stride = packedStride(width);
  std::vector<uint8_t> bits(stride * (grey.size() / width), 0);
  for (uint64_t i = 0; i < grey.size(); ++i)
    if (grey[i] == ink) bits[i / width * stride + i % width / 8] |= static_cast<uint8_t>(0x80u >> (i % width % 8));
  return bits;
}

struct TwoLevelCase {
  const char* name;
  uint32_t width;
  std::vector<uint8_t> grey;
  bool oneBit;
  bool bilevel;  // finish() takes the twin as the page
  int ink;       // the value that comes out black, when bilevel
};
const TwoLevelCase kCases[] = {
    {"BlackOnWhite", 10, {255, 255, 0, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0}, false,
     true, 0},
    // The first value seen is the ink: the bits, which mark the second, turn over.
    {"FirstPixelInk", 9, {0, 255, 255, 255, 255, 255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}, false, true, 0},
    // Any two values whose darker is below half: grey ink on a grey ground.
    {"DarkGreyOnLightGrey", 3, {200, 127, 200, 127, 127, 200}, false, true, 127},
    {"InkAtHalfIsATint", 3, {200, 128, 200, 128, 128, 200}, false, false, 0},
    {"BlankGrey", 12, std::vector<uint8_t>(24, 255), false, false, 0},
    // A blank 1-bit page is a white bilevel page; a black one is all ink.
    {"BlankOneBit", 12, std::vector<uint8_t>(24, 255), true, true, -1},
    {"BlackOneBit", 12, std::vector<uint8_t>(24, 0), true, true, 0},
    {"ThirdValue", 4, {255, 0, 255, 0, 0, 255, 128, 0}, false, false, 0},
};

// Each test runs the plain loops and, where the CPU has them, the vector
// ones: both must give the same bytes.
class TwoLevelTwinTest : public testing::TestWithParam<TwoLevelCase> {};

TEST_P(TwoLevelTwinTest, TheTwinIsThePageWithTheDarkerValueBlack) {
  const TwoLevelCase& c = GetParam();
  for (bool plain : LoopForm::plainFirst()) {
    SCOPED_TRACE(LoopForm::name(plain));
    LoopForm form(plain);
    Fed f(c.grey, c.width, c.oneBit);
    EXPECT_EQ(f.t.finish(static_cast<uint32_t>(c.grey.size() / c.width)), c.bilevel);
    EXPECT_EQ(f.t.twoLevels(), c.bilevel);
    if (c.bilevel) {
      EXPECT_EQ(f.twin, bitsOf(c.grey, c.width, c.ink));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, TwoLevelTwinTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TwoLevelCase>& i) { return std::string(i.param.name); });

TEST(TwoLevelReplay, TheRowsBeforeAThirdValueComeBackAsTheyWere) {
  // Two-level for three rows, then a third value in row 3: the scaler (at
  // the same size) receives the first three rows exactly, then the rest.
  const uint32_t width = 21;
  std::vector<uint8_t> grey(width * 5);
  for (uint32_t i = 0; i < grey.size(); ++i) grey[i] = (i * 7 + i / 5) % 3 == 0 ? 30 : 240;
  grey[3 * width + 11] = 100;
  Fed f(grey, width);
  EXPECT_FALSE(f.t.twinHeld());
  std::vector<uint8_t> out(grey.size(), 1), row(width);
  GreyScaler scaler;
  ASSERT_TRUE(startGreyScale(&scaler, width, 5, width, 5, out.data()));
  f.t.replay(3, row.data(), &scaler);
  for (uint32_t r = 3; r < 5; ++r) pushGreyRow(&scaler, grey.data() + r * width);
  EXPECT_EQ(out, grey);
}

TEST(TwoLevelRows, EveryWidthAndWhereverAThirdValueFallsBothLoopsAgreeWithThePixels) {
  // Widths about the 8-pixel bytes and 32-pixel blocks of the loops, a fax
  // page's; pages of two values after blank rows, some with a third value
  // at a random place (the twin's rows above it must stay the page's).
  const uint32_t kWidths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100, 1733};
  std::mt19937 random(5);
  for (uint32_t width : kWidths) {
    for (int trial = 0; trial < 12; ++trial) {
      const uint32_t rows = 6;
      const auto paper = static_cast<uint8_t>(random() % 256);
      const auto ink = static_cast<uint8_t>((paper + 1 + random() % 255) % 256);
      std::vector<uint8_t> grey(uint64_t{width} * rows, paper);
      for (uint64_t i = 2 * width; i < grey.size(); ++i)
        if (random() % 3 == 0) grey[i] = ink;
      grey[2 * width] = ink;  // the second value shows in row 2
      uint32_t thirdRow = rows;  // none
      if (trial % 2 == 1) {
        thirdRow = 3 + static_cast<uint32_t>(random() % (rows - 3));
        const uint32_t x = static_cast<uint32_t>(random() % width);
        auto third = static_cast<uint8_t>(ink + 1);
        if (third == paper) ++third;
        grey[uint64_t{thirdRow} * width + x] = third;
      }
      const std::vector<uint8_t> bits = bitsOf(grey, width, ink);
      for (bool plain : LoopForm::plainFirst()) {
        SCOPED_TRACE(std::string(LoopForm::name(plain)) + ", width " + std::to_string(width) + ", trial " +
                     std::to_string(trial));
        LoopForm form(plain);
        Fed f(grey, width);
        EXPECT_EQ(f.t.twinHeld(), thirdRow == rows);
        const uint64_t held = packedStride(width) * thirdRow;
        EXPECT_EQ(std::vector<uint8_t>(f.twin.begin(), f.twin.begin() + static_cast<int64_t>(held)),
                  std::vector<uint8_t>(bits.begin(), bits.begin() + static_cast<int64_t>(held)));
      }
    }
  }
}

}  // namespace
