#include "image/row_modes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> flat(const Rows& rows) {
  std::vector<uint8_t> out;
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Five rows of two bytes, each with bits no other row has, so that a row
// that goes to the wrong place, or a merge that drops one, shows.
const Rows kInput = {{0x80, 0x01}, {0x40, 0x02}, {0x20, 0x04}, {0x10, 0x08}, {0x08, 0x10}};

struct ModeCase {
  ConversionMode mode;
  Rows expected;
};

const ModeCase kModeCases[] = {
    {ConversionMode::Copy, kInput},
    {ConversionMode::Double,
     {{0x80, 0x01}, {0x80, 0x01}, {0x40, 0x02}, {0x40, 0x02}, {0x20, 0x04}, {0x20, 0x04}, {0x10, 0x08},
      {0x10, 0x08}, {0x08, 0x10}, {0x08, 0x10}}},
    // The short last group is the last row alone, merged with white.
    {ConversionMode::Halve, {{0xc0, 0x03}, {0x30, 0x0c}, {0x08, 0x10}}},
    {ConversionMode::Quarter, {{0xf0, 0x0f}, {0x08, 0x10}}},
};

TEST(RowModes, EachModeConvertsAWholePage) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const std::vector<uint8_t> in = flat(kInput);
    ASSERT_EQ(outputLines(c.mode, 5), c.expected.size());
    std::vector<uint8_t> out(c.expected.size() * 2, 0xee);  // stale bytes: every one must be written
    convertRows(in.data(), 5, 2, c.mode, out.data());
    EXPECT_EQ(out, flat(c.expected));
  }
}

// The reader puts rows as they decode, BlackIsZero rows inverted, into a
// page cleared to white; rows before the first that decodes never arrive.
TEST(RowModes, RowsPutIntoAClearedPageInvertedFromTheirFirstArrival) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    std::vector<uint8_t> page(c.expected.size() * 2, 0);
    for (uint32_t r = 1; r < 5; ++r) {
      const std::vector<uint8_t> stored = {static_cast<uint8_t>(~kInput[r][0]), static_cast<uint8_t>(~kInput[r][1])};
      putRow(page.data(), r, stored.data(), 2, c.mode, true);
    }
    Rows expected = c.expected;
    // Row 0 never came: what it alone gave is white, what it shares with
    // row 1 (Double's second copy, a merge's group) is row 1's and the rest's.
    const uint32_t group = c.mode == ConversionMode::Double ? 2 : 1;
    if (c.mode == ConversionMode::Copy || c.mode == ConversionMode::Double) {
      for (uint32_t i = 0; i < group; ++i) expected[i] = {0, 0};
    } else {
      expected[0][0] = static_cast<uint8_t>(expected[0][0] & ~kInput[0][0]);
      expected[0][1] = static_cast<uint8_t>(expected[0][1] & ~kInput[0][1]);
    }
    EXPECT_EQ(page, flat(expected));
  }
}

TEST(RowModes, MergedRowsAndLinesAtTheLimits) {
  EXPECT_EQ(rowsMerged(ConversionMode::Copy), 1u);
  EXPECT_EQ(rowsMerged(ConversionMode::Double), 1u);
  EXPECT_EQ(rowsMerged(ConversionMode::Halve), 2u);
  EXPECT_EQ(rowsMerged(ConversionMode::Quarter), 4u);
  // In 64 bits: no count of rows overflows.
  EXPECT_EQ(outputLines(ConversionMode::Double, UINT32_MAX), uint64_t{UINT32_MAX} * 2);
  EXPECT_EQ(outputLines(ConversionMode::Halve, UINT32_MAX), uint64_t{1} << 31);
  EXPECT_EQ(outputLines(ConversionMode::Quarter, UINT32_MAX), uint64_t{1} << 30);
  EXPECT_EQ(outputLines(ConversionMode::Quarter, 0), 0u);
}

}  // namespace
