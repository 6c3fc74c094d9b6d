#include "image/grey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/page_cleanup.h"
#include "loop_forms.h"

namespace {

// Area scaling follows: known cases worked by hand, with the rounding.
struct ScaleCase {
  const char* name;
  uint32_t inWidth, inRows, outWidth, outRows;
  std::vector<uint8_t> in, out;
};
const ScaleCase kScaleCases[] = {
    {"Copy", 3, 2, 3, 2, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 40, 50, 60}},
    // (0 + 1 + 1 + 0) / 4 = 0.5 rounds up; (100 + 200 + 50 + 51) / 4 = 100.25.
    {"HalvedBothWays", 4, 2, 2, 1, {0, 1, 100, 200, 1, 0, 50, 51}, {1, 100}},
    // Output pixels 1.5 source pixels long: (0 + 90 / 2) / 1.5, (90 / 2 + 255)
    // / 1.5.
    {"ThreeToTwoAcross", 3, 1, 2, 1, {0, 90, 255}, {30, 200}},
    {"ThreeToTwoDown", 1, 3, 1, 2, {0, 90, 255}, {30, 200}},
    // The middle output pixel is a third of each source pixel: 127.5.
    {"TwoToThreeAcross", 2, 1, 3, 1, {0, 255}, {0, 128, 255}},
    {"GrownThreeTimes", 2, 1, 6, 1, {10, 200}, {10, 10, 10, 200, 200, 200}},
    // Across shrinks while down grows: (100 + 201) / 2 = 150.5, both rows.
    {"ShrunkAcrossGrownDown", 2, 1, 1, 2, {100, 201}, {151, 151}},
    // Ratio 256 both ways, every sum at its largest.
    {"RatioLimitShrinking", 256, 1, 1, 1, std::vector<uint8_t>(256, 255), {255}},
};

class GreyScaleTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(GreyScaleTest, EachPixelIsTheRoundedAreaMean) {
  const ScaleCase& c = GetParam();
  GreyScaler s;
  std::vector<uint8_t> out(uint64_t{c.outWidth} * c.outRows, 77);
  ASSERT_TRUE(startGreyScale(&s, c.inWidth, c.inRows, c.outWidth, c.outRows, out.data()));
  for (uint32_t y = 0; y < c.inRows; ++y) pushGreyRow(&s, &c.in[uint64_t{y} * c.inWidth]);
  EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyScaleTest, testing::ValuesIn(kScaleCases),
                         [](const testing::TestParamInfo<ScaleCase>& i) { return std::string(i.param.name); });

TEST(GreyScale, RowsAreWrittenAsTheSourceCoversThem) {
  GreyScaler s;
  std::vector<uint8_t> out(2, 77);
  const uint8_t rows[4] = {10, 30, 100, 100};
  ASSERT_TRUE(startGreyScale(&s, 1, 4, 1, 2, out.data()));
  pushGreyRow(&s, &rows[0]);
  EXPECT_EQ(out, (std::vector<uint8_t>{77, 77}));
  pushGreyRow(&s, &rows[1]);
  EXPECT_EQ(out, (std::vector<uint8_t>{20, 77}));
  pushGreyRow(&s, &rows[2]);
  pushGreyRow(&s, &rows[3]);
  pushGreyRow(&s, &rows[3]);  // one too many: ignored
  EXPECT_EQ(out, (std::vector<uint8_t>{20, 100}));
}

TEST(GreyScale, ExtremeRatiosKeepTheMeanOfEveryValue) {
  // Growing 256 times and shrinking back gives each value again, at the
  // widest sums the sizes allow.
  std::vector<uint8_t> source(256);
  for (uint32_t i = 0; i < 256; ++i) source[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> grown(256u * 256u), back(256);
  GreyScaler s;
  ASSERT_TRUE(startGreyScale(&s, 256, 1, 65536, 1, grown.data()));
  pushGreyRow(&s, source.data());
  ASSERT_TRUE(startGreyScale(&s, 65536, 1, 256, 1, back.data()));
  pushGreyRow(&s, grown.data());
  EXPECT_EQ(back, source);
}

TEST(GreyScale, RandomPagesAreTheAreaMeanComputedDirectly) {
  // Sizes either side of each other, across ratios that read 2, 3 and 4
  // source columns a pixel and beyond; every output pixel worked out from
  // the overlaps of every source pixel.
  struct Size {
    uint32_t inWidth, inRows, outWidth, outRows;
  };
  // And the fax page's own ratios, 300 and 200 dpi to 204 across, and 400,
  // whose 8 pixels read more than 16 columns.
  const Size sizes[] = {{17, 13, 5, 7},   {5, 7, 17, 13},    {255, 3, 254, 5},  {1000, 3, 7, 1},
                        {3, 1000, 1, 7},  {64, 64, 63, 65},  {9, 700, 11, 3},   {50, 9, 20, 4},
                        {41, 5, 20, 3},   {60, 4, 20, 2},    {61, 4, 20, 2},    {2550, 4, 1734, 3},
                        {1700, 3, 1734, 2}, {3400, 3, 1734, 2}, {301, 5, 205, 4}};
  std::mt19937 random(20261215);
  for (bool plain : LoopForm::plainFirst())
  for (const Size& z : sizes) {
    SCOPED_TRACE(LoopForm::name(plain));
    LoopForm loops(plain);
    std::vector<uint8_t> in(uint64_t{z.inWidth} * z.inRows);
    for (uint8_t& v : in) v = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random() % 256);
    // Runs of rows of one value too, as paper between lines of text is:
    // white mostly, sometimes another shade.
    for (uint32_t y = 0; y < z.inRows; ++y) {
      if (random() % 2 == 0) continue;
      const uint8_t flat = static_cast<uint8_t>(random() % 3 == 0 ? random() % 256 : 255);
      std::fill(in.begin() + y * z.inWidth, in.begin() + (y + 1) * z.inWidth, flat);
    }
    std::vector<uint8_t> out(uint64_t{z.outWidth} * z.outRows);
    GreyScaler s;
    ASSERT_TRUE(startGreyScale(&s, z.inWidth, z.inRows, z.outWidth, z.outRows, out.data()));
    for (uint32_t y = 0; y < z.inRows; ++y) pushGreyRow(&s, &in[uint64_t{y} * z.inWidth]);
    auto overlap = [](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
      const uint64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
      return hi > lo ? hi - lo : 0;
    };
    for (uint32_t j = 0; j < z.outRows; ++j)
      for (uint32_t i = 0; i < z.outWidth; ++i) {
        uint64_t sum = 0;
        for (uint32_t y = 0; y < z.inRows; ++y) {
          const uint64_t down = overlap(uint64_t{y} * z.outRows, uint64_t{y + 1} * z.outRows, uint64_t{j} * z.inRows,
                                        uint64_t{j + 1} * z.inRows);
          if (down == 0) continue;
          for (uint32_t x = 0; x < z.inWidth; ++x)
            sum += down * in[uint64_t{y} * z.inWidth + x] *
                   overlap(uint64_t{x} * z.outWidth, uint64_t{x + 1} * z.outWidth, uint64_t{i} * z.inWidth,
                           uint64_t{i + 1} * z.inWidth);
        }
        const uint64_t total = uint64_t{z.inWidth} * z.inRows;
        ASSERT_EQ(out[uint64_t{j} * z.outWidth + i], (sum + total / 2) / total)
            << z.inWidth << "x" << z.inRows << " -> " << z.outWidth << "x" << z.outRows << " at " << i << "," << j;
      }
  }
}

// Making a page bilevel gives the same bits with either form of its loops:
// pages of slow mid tones whose grain, coarser or finer from band to band,
// puts tiles on either side of the photo search's share of flat mid tones,
// with strokes beside them, at widths about the vector loops' 16 and 32
// columns, so that every loop's last columns are the plain loop's or a
// vector one's taken short.
TEST(GreyBinarize, BothLoopFormsGiveTheSameBits) {
  std::mt19937 random(20270101);
  for (const uint32_t grainStep : {12u, 20u})
    for (const uint32_t width : {161u, 162u, 175u, 192u, 193u, 224u, 225u, 258u, 301u})
      for (const bool halve : {false, true}) {
        const uint32_t rows = 96;
        std::vector<uint8_t> grey(uint64_t{width} * rows);
        for (uint32_t y = 0; y < rows; ++y) {
          const uint32_t grain = grainStep * (y / 12);
          for (uint32_t x = 0; x < width; ++x) {
            // Paper with strokes, the picture at the right edge.
            int v = x % 23 < 2 && y % 30 < 20 ? 10 : 250;
            if (x + 64 >= width && y >= 16 && y < 88) {
              v = 100 + static_cast<int>((x + 2 * y) % 60);
              v += static_cast<int>(random() % (grain + 1)) - static_cast<int>(grain / 2);
            }
            grey[uint64_t{y} * width + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
          }
        }
        std::vector<std::vector<uint8_t>> bits;
        for (bool plain : LoopForm::plainFirst()) {
          LoopForm loops(plain);
          std::vector<uint8_t> out(packedStride(width) * (halve ? rows / 2 : rows), 0xff);
          ASSERT_TRUE(binarizeGreyPage(grey.data(), width, rows, GreyMode::Auto, out.data(), nullptr, halve));
          bits.push_back(out);
        }
        for (size_t i = 1; i < bits.size(); ++i)
          EXPECT_TRUE(bits[i] == bits[0]) << width << (halve ? " halved" : "") << ", grain step " << grainStep;
      }
}

TEST(GreyScale, BothLoopFormsGiveTheSameBytesAtTheWidestSums) {
  // The largest pages whose sums the 8-pixel loop takes in 32 bits, of
  // every value: white, black, and noise between, shrunk as a 300-dpi page
  // is to a fax page's width.
  struct Size {
    uint32_t inWidth, inRows, outWidth, outRows;
  };
  const Size sizes[] = {{4095, 4100, 2785, 2680}, {2550, 3300, 1734, 2156}, {2550, 3300, 1734, 1078}};
  std::mt19937 random(7);
  for (const Size& z : sizes) {
    std::vector<uint8_t> in(uint64_t{z.inWidth} * z.inRows);
    for (uint8_t& v : in) {
      const auto r = static_cast<uint32_t>(random());
      v = static_cast<uint8_t>(r % 3 == 0 ? 255 : r % 3 == 1 ? 0 : r >> 8);
    }
    std::vector<uint8_t> plainOut(uint64_t{z.outWidth} * z.outRows), out(plainOut.size());
    for (bool plain : LoopForm::plainFirst()) {
      LoopForm loops(plain);
      GreyScaler s;
      ASSERT_TRUE(startGreyScale(&s, z.inWidth, z.inRows, z.outWidth, z.outRows, plain ? plainOut.data() : out.data()));
      for (uint32_t y = 0; y < z.inRows; ++y) pushGreyRow(&s, &in[uint64_t{y} * z.inWidth]);
      if (!plain) {
        EXPECT_TRUE(s.across8) << z.inWidth << "x" << z.inRows;
        EXPECT_TRUE(out == plainOut) << z.inWidth << "x" << z.inRows;
      }
    }
  }
}

// Error paths follow.
struct RefusedScale {
  const char* name;
  uint32_t inWidth, inRows, outWidth, outRows;
};
const RefusedScale kRefusedScales[] = {
    {"ZeroWidth", 0, 4, 4, 4},
    {"ZeroOutRows", 4, 4, 4, 0},
    {"WidthAbove2To20", (1u << 20) + 1, 1, 4096, 1},
    {"RowsAbove2To24", 1, (1u << 24) + 1, 1, 65536},
    {"ShrunkBeyond256", 257, 1, 1, 1},
    {"GrownBeyond256Down", 1, 1, 1, 257},
};

class GreyScaleRefusedTest : public testing::TestWithParam<RefusedScale> {};

TEST_P(GreyScaleRefusedTest, WritesNothing) {
  const RefusedScale& c = GetParam();
  GreyScaler s;
  uint8_t out[4] = {7, 7, 7, 7};
  EXPECT_FALSE(startGreyScale(&s, c.inWidth, c.inRows, c.outWidth, c.outRows, out));
  const uint8_t row[1] = {0};
  pushGreyRow(&s, row);  // a scaler never started takes nothing
  EXPECT_EQ(out[0], 7);
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyScaleRefusedTest, testing::ValuesIn(kRefusedScales),
                         [](const testing::TestParamInfo<RefusedScale>& i) { return std::string(i.param.name); });

// Orientation and turns follow: the page
//   1 2 3
//   4 5 6
// in each of TIFF's orientations, made upright.
struct OrientCase {
  const char* name;
  uint16_t orientation;
  std::vector<uint8_t> out;
};
const OrientCase kOrientCases[] = {
    {"TopLeft", 1, {1, 2, 3, 4, 5, 6}},     {"TopRight", 2, {3, 2, 1, 6, 5, 4}},
    {"BottomRight", 3, {6, 5, 4, 3, 2, 1}}, {"BottomLeft", 4, {4, 5, 6, 1, 2, 3}},
    {"LeftTop", 5, {1, 4, 2, 5, 3, 6}},     {"RightTop", 6, {4, 1, 5, 2, 6, 3}},
    {"RightBottom", 7, {6, 3, 5, 2, 4, 1}}, {"LeftBottom", 8, {3, 6, 2, 5, 1, 4}},
};

class GreyOrientTest : public testing::TestWithParam<OrientCase> {};

TEST_P(GreyOrientTest, MatchesTheBilevelPageOfTheSameOrientation) {
  const OrientCase& c = GetParam();
  const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> out(6, 0);
  orientGreyPage(in.data(), 3, 2, c.orientation, out.data());
  EXPECT_EQ(out, c.out);

  // A page wider than the blocks the turns move, its pixels distinct in
  // both axes, agrees with the bilevel orientation of its black pixels.
  const uint32_t width = 70, rows = 133;
  std::mt19937 random(c.orientation);
  std::vector<uint8_t> grey(width * rows);
  for (uint8_t& v : grey) v = random() % 2 ? 0 : 255;
  std::vector<uint8_t> packed(packedStride(width) * rows, 0);
  for (uint32_t i = 0; i < width * rows; ++i)
    if (grey[i] == 0)
      packed[i / width * packedStride(width) + i % width / 8] |= static_cast<uint8_t>(0x80u >> (i % width % 8));
  const uint32_t outWidth = orientationSwapsAxes(c.orientation) ? rows : width;
  std::vector<uint8_t> greyOut(width * rows), packedOut(packedStride(outWidth) * (width * rows / outWidth));
  orientGreyPage(grey.data(), width, rows, c.orientation, greyOut.data());
  orientPage(packed.data(), width, rows, c.orientation, packedOut.data());
  for (uint32_t i = 0; i < width * rows; ++i) {
    const uint32_t x = i % outWidth, y = i / outWidth;
    const bool black = (unsigned{packedOut[y * packedStride(outWidth) + x / 8]} >> (7 - x % 8)) & 1u;
    ASSERT_EQ(greyOut[i] == 0, black) << "pixel " << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyOrientTest, testing::ValuesIn(kOrientCases),
                         [](const testing::TestParamInfo<OrientCase>& i) { return std::string(i.param.name); });

TEST(GreyTurn, LeftBringsTheTopToTheLeftEdgeAndRightToTheRight) {
  const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> out(6, 0);
  turnGreyPage(in.data(), 3, 2, false, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
  turnGreyPage(in.data(), 3, 2, true, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
}

// Making pages bilevel follows.

// A grey page, and where its ink is.
struct Page {
  uint32_t width = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> grey;
  std::vector<uint8_t> ink;  // 1 where ink was drawn
};

// Unpacks `out`, failing the test if a padding bit is set.
std::vector<uint8_t> unpackBlack(const std::vector<uint8_t>& out, uint32_t width, uint32_t rows) {
  std::vector<uint8_t> black(uint64_t{width} * rows);
  const uint64_t stride = packedStride(width);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) black[y * width + x] = (unsigned{out[y * stride + x / 8]} >> (7 - x % 8)) & 1u;
    for (uint64_t bit = width; bit < stride * 8; ++bit)
      EXPECT_EQ((unsigned{out[y * stride + bit / 8]} >> (7 - bit % 8)) & 1u, 0u) << "padding bit of row " << y;
  }
  return black;
}

// `text` under textTop rows of plain `paper`, for a picture to be drawn in.
Page textBelow(const Page& text, uint32_t textTop, uint8_t paper) {
  Page p;
  p.width = text.width;
  p.rows = textTop + text.rows;
  p.grey.assign(uint64_t{p.width} * p.rows, paper);
  p.ink.assign(p.grey.size(), 0);
  std::copy(text.grey.begin(), text.grey.end(), p.grey.begin() + uint64_t{textTop} * p.width);
  std::copy(text.ink.begin(), text.ink.end(), p.ink.begin() + uint64_t{textTop} * p.width);
  return p;
}

// A 16 x 16 block's share of black in the output beside its darkness in
// the grey page: a halftone is right where the two are near.
struct BlockTone {
  double black;
  double grey;
};

BlockTone blockTone(const Page& p, const std::vector<uint8_t>& black, uint32_t bx, uint32_t by) {
  double want = 0;
  uint32_t n = 0;
  for (uint32_t y = by; y < by + 16; ++y)
    for (uint32_t x = bx; x < bx + 16; ++x) {
      want += (255.0 - p.grey[y * p.width + x]) / 255.0;
      n += black[y * p.width + x];
    }
  return {n / 256.0, want / 256.0};
}

struct TextCase {
  const char* name;
  int paper, ink;   // the page's two shades before shading
  int noise;        // +- grain added to every pixel
  int shadowFrom;   // column where a shadow starts to fall (width: none)
  int shadowDepth;  // shade at the right edge, of 255
  int tint;         // shade of a box behind the middle line of text (0: none)
};
const TextCase kTextCases[] = {
    {"CleanBlackOnWhite", 255, 0, 0, 1000, 255, 0},           {"FaintInk150On240", 240, 150, 0, 1000, 255, 0},
    {"GreyRecycledPaper", 190, 40, 6, 1000, 255, 0},          {"DarkPaper135Ink25", 135, 25, 3, 1000, 255, 0},
    {"GutterShadowTo45Percent", 250, 10, 2, 200, 115, 0},     {"FaintInkInShadow", 240, 150, 2, 200, 115, 0},
    {"TintedFormFieldBehindText", 255, 0, 0, 1000, 255, 215},
    // Ink faint throughout the page: 55 below the paper once normalised.
    {"FaintInk194On247", 247, 194, 0, 1000, 255, 0},          {"FaintInk194On247Grained", 247, 194, 8, 1000, 255, 0},
};

// Strokes like those of text at fax resolution, 2 and 3 pixels thick,
// in lines 40 pixels apart, on paper that may fall into a shadow.
Page textPage(const TextCase& c, uint32_t width) {
  Page p;
  p.width = width;
  p.rows = 200;
  p.grey.assign(uint64_t{p.width} * p.rows, 0);
  p.ink.assign(p.grey.size(), 0);
  for (uint32_t line = 0; line < 4; ++line) {
    const uint32_t top = 20 + line * 45;
    for (uint32_t x0 = 12; x0 + 14 < p.width; x0 += 16) {
      for (uint32_t y = top; y < top + 22; ++y)
        for (uint32_t x = x0; x < x0 + 3; ++x) p.ink[y * p.width + x] = 1;  // a stem
      const uint32_t bar = top + (x0 / 16 % 3) * 9;
      for (uint32_t y = bar; y < bar + 2; ++y)
        for (uint32_t x = x0 + 3; x < x0 + 11; ++x) p.ink[y * p.width + x] = 1;  // a bowl's edge
    }
  }
  std::mt19937 random(7);
  for (uint32_t y = 0; y < p.rows; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint64_t i = uint64_t{y} * p.width + x;
      int v = p.ink[i] ? c.ink : c.paper;
      const bool inBox = c.tint && y >= 55 && y < 110 && x >= 40 && x < 200;
      if (inBox && !p.ink[i]) v = c.tint;
      if (static_cast<int>(x) >= c.shadowFrom) {
        const int span = static_cast<int>(p.width) - c.shadowFrom;
        const int fall = static_cast<int>(x) - c.shadowFrom;
        v = v * (255 * span - (255 - c.shadowDepth) * fall) / (255 * span);
      }
      if (c.noise) v += static_cast<int>(random() % static_cast<uint32_t>(2 * c.noise + 1)) - c.noise;
      p.grey[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  return p;
}

class GreyTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(GreyTextTest, InkWhereTheTextIsAndNoneOnThePaper) {
  const Page p = textPage(GetParam(), 301);  // odd width: the padding bits show
  std::vector<uint8_t> out(packedStride(p.width) * p.rows, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(p.grey.data(), p.width, p.rows, GreyMode::Auto, out.data(), &stats));
  const std::vector<uint8_t> black = unpackBlack(out, p.width, p.rows);
  uint64_t inkPixels = 0, inkKept = 0, paperBlack = 0;
  for (uint32_t y = 0; y < p.rows; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint64_t i = uint64_t{y} * p.width + x;
      if (p.ink[i]) {
        ++inkPixels;
        inkKept += black[i];
        continue;
      }
      bool nearInk = false;  // within a pixel of ink: an edge either way is fair
      for (uint32_t yy = y > 0 ? y - 1 : 0; yy <= std::min(p.rows - 1, y + 1); ++yy)
        for (uint32_t xx = x > 0 ? x - 1 : 0; xx <= std::min(p.width - 1, x + 1); ++xx)
          nearInk = nearInk || p.ink[uint64_t{yy} * p.width + xx];
      if (!nearInk && black[i]) ++paperBlack;
    }
  EXPECT_GE(inkKept * 100, inkPixels * 99) << inkKept << " of " << inkPixels << " ink pixels black";
  EXPECT_EQ(paperBlack, 0u);
  EXPECT_EQ(stats.pixels, uint64_t{p.width} * p.rows);
  EXPECT_EQ(stats.halftoned, 0u) << "a text page gets no dither";
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyTextTest, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// A flat patch in photo mode is halftoned to its own mean, and values near
// black or white pass straight through.
struct ToneCase {
  const char* name;
  uint8_t shade;
  double blackShare;  // expected share of black pixels
  double tolerance;   // in each 16 x 16 block
};
const ToneCase kToneCases[] = {
    {"MidGrey", 128, 127.0 / 255, 0.04}, {"LightGrey", 200, 55.0 / 255, 0.04}, {"DarkGrey", 60, 195.0 / 255, 0.04},
    {"NearWhiteIsWhite", 248, 0.0, 0.0}, {"NearBlackIsBlack", 8, 1.0, 0.0},
};

class GreyToneTest : public testing::TestWithParam<ToneCase> {};

TEST_P(GreyToneTest, PhotoPatchIsHalftonedToItsMean) {
  const ToneCase& c = GetParam();
  const uint32_t width = 97, rows = 64;
  std::vector<uint8_t> grey(width * rows, c.shade);
  std::vector<uint8_t> out(packedStride(width) * rows, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(grey.data(), width, rows, GreyMode::Photo, out.data(), &stats));
  const std::vector<uint8_t> black = unpackBlack(out, width, rows);
  // Every 16 x 16 block holds its share, not just the whole patch.
  for (uint32_t y0 = 0; y0 + 16 <= rows; y0 += 16)
    for (uint32_t x0 = 0; x0 + 16 <= width; x0 += 16) {
      uint32_t n = 0;
      for (uint32_t y = y0; y < y0 + 16; ++y)
        for (uint32_t x = x0; x < x0 + 16; ++x) n += black[y * width + x];
      EXPECT_NEAR(n / 256.0, c.blackShare, c.tolerance) << "block at " << x0 << "," << y0;
    }
  EXPECT_EQ(stats.halftoned, uint64_t{width} * rows);
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyToneTest, testing::ValuesIn(kToneCases),
                         [](const testing::TestParamInfo<ToneCase>& i) { return std::string(i.param.name); });

// Text on the left; on the right a 128 x 128 picture whose tone runs from
// 40 to 215 down and has a little grain, as a scanned photo does.
constexpr uint32_t kPictureLeft = 216, kPictureTop = 40, kPictureSide = 128;
Page pageWithPicture() {
  const TextCase plain = {"", 255, 0, 0, 1000, 255, 0};
  Page p = textPage(plain, 360);
  std::mt19937 random(3);
  for (uint32_t y = kPictureTop; y < kPictureTop + kPictureSide; ++y)
    for (uint32_t x = kPictureLeft; x < kPictureLeft + kPictureSide; ++x) {
      const uint64_t i = uint64_t{y} * p.width + x;
      const int tone =
          40 + static_cast<int>((y - kPictureTop) * 175 / kPictureSide) + static_cast<int>(random() % 7) - 3;
      p.grey[i] = static_cast<uint8_t>(tone);
      p.ink[i] = 0;
    }
  return p;
}

TEST(GreyPhotoArea, FoundOnATextPageAndHalftonedToItsMeanWhileTheTextStaysSolid) {
  const Page p = pageWithPicture();
  const uint32_t x0 = kPictureLeft, y0 = kPictureTop, side = kPictureSide;
  std::vector<uint8_t> out(packedStride(p.width) * p.rows, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(p.grey.data(), p.width, p.rows, GreyMode::Auto, out.data(), &stats));
  const std::vector<uint8_t> black = unpackBlack(out, p.width, p.rows);
  EXPECT_GE(stats.halftoned, uint64_t{side} * side);
  EXPECT_LE(stats.halftoned, uint64_t{side + 32} * (side + 32));
  for (uint32_t by = y0; by + 16 <= y0 + side; by += 16)
    for (uint32_t bx = x0; bx + 16 <= x0 + side; bx += 16) {
      const BlockTone tone = blockTone(p, black, bx, by);
      EXPECT_NEAR(tone.black, tone.grey, 0.06) << "block at " << bx << "," << by;
    }
  uint64_t inkPixels = 0, inkKept = 0;
  for (uint32_t y = 0; y < p.rows; ++y)
    for (uint32_t x = 0; x < x0 - 16; ++x) {
      inkPixels += p.ink[y * p.width + x];
      inkKept += p.ink[y * p.width + x] && black[y * p.width + x] ? 1u : 0u;
    }
  EXPECT_GE(inkKept * 100, inkPixels * 99);
}

// A cloudy picture: value noise of five octaves (cells of 64 down to 4
// pixels, each half as strong as the one before), over a tone that runs
// from `top` to `bottom` down the picture, and a grain of +- `grain` a
// pixel.
int cloud(uint32_t x, uint32_t y, uint32_t side, int top, int bottom, int grain) {
  double v = top + (bottom - top) * double(y) / side;
  double amplitude = 48;
  for (uint32_t cell = 64; cell >= 4; cell /= 2, amplitude /= 2) {
    auto at = [cell](uint32_t cx, uint32_t cy) {  // a value per grid point, the same on every call
      uint32_t h = cx * 73856093u ^ cy * 19349663u ^ cell * 83492791u;
      h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
      return (h % 1000) / 500.0 - 1;
    };
    const uint32_t cx = x / cell, cy = y / cell;
    const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    const double upper = at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx;
    const double lower = at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx;
    v += amplitude * (upper * (1 - fy) + lower * fy);
  }
  uint32_t h = x * 2654435761u ^ y * 40503u;
  h ^= h >> 15, h *= 0x2c1b3c6du, h ^= h >> 12;
  return static_cast<int>(v) + static_cast<int>(h % static_cast<uint32_t>(2 * grain + 1)) - grain;
}

// Pictures whose blocks of flat mid tones are found in parts only, above
// lines of text: cloudy pictures larger than the reach the paper is taken
// from, whose grainy parts have few flat mid tones, or whose top is pale,
// nearly the paper's shade. Left out of the picture, such a part came out
// white or in specks inside a black frame, and the paper taken from it
// beside the picture made the rest pale. Each
// is halftoned whole, every block to its mean; the text under it stays
// solid.
struct WholePictureCase {
  const char* name;
  uint32_t side;
  int top, bottom;  // the tone at the top and bottom of the picture
  int grain;
};
const WholePictureCase kWholePictureCases[] = {
    {"CloudyLightTop", 560, 170, 70, 24},
    {"CloudyDark", 560, 90, 50, 16},
    {"PaleTop", 560, 250, 90, 16},
};

class WholePictureTest : public testing::TestWithParam<WholePictureCase> {};

TEST_P(WholePictureTest, HalftonedWholeToItsTonesAndTheTextUnderItSolid) {
  const uint32_t kSide = GetParam().side;
  constexpr uint32_t kWidth = 640, kLeft = 40, kTop = 24;
  const uint32_t kTextTop = kTop + kSide + 24;
  const TextCase plain = {"", 255, 0, 0, 1000, 255, 0};
  const Page text = textPage(plain, kWidth);
  Page p = textBelow(text, kTextTop, 255);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      p.grey[uint64_t{kTop + y} * kWidth + kLeft + x] =
          static_cast<uint8_t>(std::clamp(cloud(x, y, kSide, GetParam().top, GetParam().bottom, GetParam().grain), 0, 255));
  std::vector<uint8_t> out(packedStride(p.width) * p.rows, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(p.grey.data(), p.width, p.rows, GreyMode::Auto, out.data(), &stats));
  EXPECT_FALSE(stats.whole);
  EXPECT_GE(stats.halftoned, uint64_t{kSide} * kSide);
  const std::vector<uint8_t> black = unpackBlack(out, p.width, p.rows);
  uint32_t wrong = 0;
  for (uint32_t by = kTop; by + 16 <= kTop + kSide; by += 16)
    for (uint32_t bx = kLeft; bx + 16 <= kLeft + kSide; bx += 16) {
      const BlockTone tone = blockTone(p, black, bx, by);
      if (std::abs(tone.black - tone.grey) > 0.08) ++wrong;
    }
  EXPECT_EQ(wrong, 0u) << "blocks of 16 x 16 not at their tone, of " << (kSide / 16) * (kSide / 16);
  uint64_t inkPixels = 0, inkKept = 0, paperBlack = 0;
  for (uint32_t y = kTextTop; y < p.rows; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint64_t i = uint64_t{y} * p.width + x;
      inkPixels += p.ink[i];
      inkKept += p.ink[i] && black[i] ? 1u : 0u;
      paperBlack += !p.ink[i] && black[i] ? 1u : 0u;
    }
  EXPECT_GE(inkKept * 100, inkPixels * 99);
  EXPECT_LE(paperBlack * 100, inkPixels);
}

INSTANTIATE_TEST_SUITE_P(Grey, WholePictureTest, testing::ValuesIn(kWholePictureCases),
                         [](const testing::TestParamInfo<WholePictureCase>& i) { return std::string(i.param.name); });

// A page that is a photograph, its right part a light smooth wall with no
// mid tones of its own: mostly picture, with too little paper to
// normalise it against, so it is halftoned whole, every block to its mean
// (the wall too, which taken for paper would come out white).
TEST(GreyPhotoArea, PageMostlyPictureIsHalftonedWholeToItsTones) {
  constexpr uint32_t kSide = 360;
  std::vector<uint8_t> grey(kSide * kSide);
  std::mt19937 random(5);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const double wave = std::sin(x / 40.0) * std::cos(y / 50.0);
      const int tone = 128 + static_cast<int>(80 * wave) + static_cast<int>(random() % 7) - 3;
      grey[y * kSide + x] = static_cast<uint8_t>(x < 216 ? tone : 215 + static_cast<int>(random() % 7) - 3);
    }
  std::vector<uint8_t> out(packedStride(kSide) * kSide, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(grey.data(), kSide, kSide, GreyMode::Auto, out.data(), &stats));
  EXPECT_EQ(stats.halftoned, stats.pixels);
  EXPECT_TRUE(stats.whole);
  const std::vector<uint8_t> black = unpackBlack(out, kSide, kSide);
  for (uint32_t by = 0; by + 24 <= kSide; by += 24)
    for (uint32_t bx = 0; bx + 24 <= kSide; bx += 24) {
      double want = 0;
      uint32_t n = 0;
      for (uint32_t y = by; y < by + 24; ++y)
        for (uint32_t x = bx; x < bx + 24; ++x) {
          want += (255.0 - grey[y * kSide + x]) / 255.0;
          n += black[y * kSide + x];
        }
      EXPECT_NEAR(n / 576.0, want / 576.0, 0.06) << "block at " << bx << "," << by;
    }
}

// Lines of text on a ground smaller than the reach that paper is taken
// from for photos (a shaded table row, a coloured box, a dark heading
// band), on white paper: the ground has the flat mid tones of a picture,
// but holds strokes in every tile.
struct GroundCase {
  const char* name;
  int ground, ink;
};
const GroundCase kGroundCases[] = {
    {"ShadedRow", 200, 0},        {"ColouredBox", 150, 10},  {"DarkGreyBand", 105, 0},
    {"ReversedOutOfDark", 60, 250}, {"ReversedOutOfMidGrey", 120, 255},
};

class GreyGroundTest : public testing::TestWithParam<GroundCase> {};

TEST_P(GreyGroundTest, TextOnAGroundStaysText) {
  const GroundCase& c = GetParam();
  constexpr uint32_t kLeft = 24, kTop = 32, kRight = 336, kBottom = 208;
  const TextCase plain = {"", 255, 0, 0, 1000, 255, 0};
  Page p = textPage(plain, 360);
  p.rows = 240;
  p.grey.assign(uint64_t{p.width} * p.rows, 255);
  std::vector<uint8_t> strokes = p.ink;
  p.ink.assign(p.grey.size(), 0);
  std::mt19937 random(11);
  for (uint32_t y = kTop; y < kBottom; ++y)
    for (uint32_t x = kLeft; x < kRight; ++x) {
      // The strokes of textPage's lines, moved into the ground.
      const uint32_t sy = y - kTop + 10;
      const bool ink = sy < 200 && x > kLeft + 8 && x + 8 < kRight && strokes[uint64_t{sy} * p.width + x];
      p.ink[uint64_t{y} * p.width + x] = ink ? 1 : 0;
      const int v = (ink ? c.ink : c.ground) + static_cast<int>(random() % 7) - 3;
      p.grey[uint64_t{y} * p.width + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  std::vector<uint8_t> out(packedStride(p.width) * p.rows, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(p.grey.data(), p.width, p.rows, GreyMode::Auto, out.data(), &stats));
  EXPECT_EQ(stats.halftoned, 0u);
  // The strokes come out in one colour and the ground round them (two
  // pixels clear of them) in the other: black on white, or reversed.
  const std::vector<uint8_t> black = unpackBlack(out, p.width, p.rows);
  uint64_t inkPixels = 0, inkBlack = 0, groundPixels = 0, groundBlack = 0;
  for (uint32_t y = kTop + 8; y + 8 < kBottom; ++y)
    for (uint32_t x = kLeft + 8; x + 8 < kRight; ++x) {
      const uint64_t i = uint64_t{y} * p.width + x;
      if (p.ink[i]) {
        ++inkPixels;
        inkBlack += black[i];
        continue;
      }
      bool nearInk = false;
      for (uint32_t yy = y - 2; yy <= y + 2; ++yy)
        for (uint32_t xx = x - 2; xx <= x + 2; ++xx) nearInk = nearInk || p.ink[uint64_t{yy} * p.width + xx];
      if (nearInk) continue;
      ++groundPixels;
      groundBlack += black[i];
    }
  ASSERT_GT(inkPixels, 0u);
  const bool reversed = c.ink > c.ground;
  const uint64_t inkRight = reversed ? inkPixels - inkBlack : inkBlack;
  const uint64_t groundRight = reversed ? groundBlack : groundPixels - groundBlack;
  EXPECT_GE(inkRight * 100, inkPixels * 97) << inkRight << " of " << inkPixels << " stroke pixels";
  EXPECT_GE(groundRight * 100, groundPixels * 97) << groundRight << " of " << groundPixels << " ground pixels";
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyGroundTest, testing::ValuesIn(kGroundCases),
                         [](const testing::TestParamInfo<GroundCase>& i) { return std::string(i.param.name); });

// The same photograph over most of a page of grey paper, with lines of
// text under it: the page is not halftoned whole, which would dither its
// paper with the rest, but its text made solid on white.
TEST(GreyPhotoArea, PageMostlyPictureWithTextUnderItIsNotHalftonedWhole) {
  constexpr uint32_t kSide = 360, kPictureRows = 300;
  const TextCase recycled = {"", 190, 40, 0, 1000, 255, 0};
  const Page text = textPage(recycled, kSide);
  Page p = textBelow(text, kPictureRows, 190);
  std::mt19937 random(5);
  for (uint32_t y = 0; y < kPictureRows; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const double wave = std::sin(x / 40.0) * std::cos(y / 50.0);
      p.grey[y * kSide + x] = static_cast<uint8_t>(128 + static_cast<int>(80 * wave) + static_cast<int>(random() % 7) - 3);
    }
  std::vector<uint8_t> out(packedStride(p.width) * p.rows, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(p.grey.data(), p.width, p.rows, GreyMode::Auto, out.data(), &stats));
  EXPECT_LT(stats.halftoned, stats.pixels);
  EXPECT_GE(stats.halftoned, uint64_t{kSide} * (kPictureRows - 32));
  EXPECT_FALSE(stats.whole);
  const std::vector<uint8_t> black = unpackBlack(out, p.width, p.rows);
  uint64_t inkPixels = 0, inkKept = 0, paperPixels = 0, paperBlack = 0;
  for (uint32_t y = kPictureRows + 16; y < p.rows; ++y)
    for (uint32_t x = 1; x + 1 < p.width; ++x) {
      const uint64_t i = uint64_t{y} * p.width + x;
      if (p.ink[i]) {
        ++inkPixels;
        inkKept += black[i];
        continue;
      }
      bool nearInk = false;
      for (uint32_t yy = y - 1; yy <= std::min(p.rows - 1, y + 1); ++yy)
        for (uint32_t xx = x - 1; xx <= x + 1; ++xx) nearInk = nearInk || p.ink[uint64_t{yy} * p.width + xx];
      if (nearInk) continue;
      ++paperPixels;
      paperBlack += black[i];
    }
  EXPECT_GE(inkKept * 100, inkPixels * 99) << inkKept << " of " << inkPixels << " ink pixels black";
  EXPECT_LE(paperBlack * 100, paperPixels) << paperBlack << " of " << paperPixels << " paper pixels black";
}

// Faint ink on a page whose other ink is black: a paragraph at 194 on 247
// far (over 8 mm) from the black one is judged by its own contrast and kept,
// while the paper round both stays white.
TEST(GreyFaintInk, FaintParagraphBesideBlackTextIsKept) {
  constexpr uint32_t kWidth = 400, kRows = 160;
  std::vector<uint8_t> grey(kWidth * kRows, 247);
  std::vector<uint8_t> ink(grey.size(), 0);
  for (uint32_t line = 0; line < 3; ++line)
    for (uint32_t x0 = 8; x0 + 8 < kWidth; x0 += 12) {
      if (x0 > 100 && x0 < 220) continue;  // the gap between the black and the faint
      for (uint32_t y = 20 + line * 45; y < 42 + line * 45; ++y)
        for (uint32_t x = x0; x < x0 + 3; ++x) {
          grey[y * kWidth + x] = x0 < 100 ? 0 : 194;
          ink[y * kWidth + x] = 1;
        }
    }
  std::vector<uint8_t> out(packedStride(kWidth) * kRows);
  ASSERT_TRUE(binarizeGreyPage(grey.data(), kWidth, kRows, GreyMode::Text, out.data(), nullptr));
  const std::vector<uint8_t> black = unpackBlack(out, kWidth, kRows);
  uint32_t faintInk = 0, faintKept = 0, paperBlack = 0;
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t i = y * kWidth + x;
      if (ink[i] && x >= 220) {
        ++faintInk;
        faintKept += black[i];
      } else if (!ink[i]) {
        paperBlack += black[i];
      }
    }
  EXPECT_EQ(faintKept, faintInk);
  EXPECT_EQ(paperBlack, 0u);
}

// A page enlarged to fax size (a 150-dpi thermal receipt): strokes spread
// pale over three pixels, a pixel at 170 between two at 215, beside black
// ones that set the text threshold at 128. Their middles are kept, across
// and down; at the threshold alone they are lost.
TEST(GreyThinStrokes, PaleStrokesBesideBlackOnesKeepTheirMiddlesWhenEnlarged) {
  constexpr uint32_t kSide = 96;
  std::vector<uint8_t> grey(kSide * kSide, 250);
  auto at = [&](uint32_t x, uint32_t y) -> uint8_t& { return grey[y * kSide + x]; };
  for (uint32_t y = 8; y < 88; ++y)
    for (uint32_t x = 8; x < 12; ++x) at(x, y) = 0;  // a black stem
  for (uint32_t y = 8; y < 88; ++y) {  // a pale stroke down, at column 20
    at(19, y) = at(21, y) = 215;
    at(20, y) = 170;
  }
  for (uint32_t x = 30; x < 88; ++x) {  // a pale stroke across, at row 40, over a black bar
    at(x, 39) = at(x, 41) = 215;
    at(x, 40) = 170;
    at(x, 45) = at(x, 46) = 0;
  }
  for (bool enlarged : {false, true}) {
    std::vector<uint8_t> out(packedStride(kSide) * kSide);
    ASSERT_TRUE(binarizeGreyPage(grey.data(), kSide, kSide, GreyMode::Text, out.data(), nullptr, false, enlarged));
    const std::vector<uint8_t> black = unpackBlack(out, kSide, kSide);
    uint32_t down = 0, across = 0, elsewhere = 0;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        if (!black[y * kSide + x]) continue;
        if (x == 20 && y >= 10 && y < 86) {
          ++down;
        } else if (y == 40 && x >= 32 && x < 86) {
          ++across;
        } else if (!(x >= 8 && x < 12) && !(x >= 19 && x <= 21) && !(y >= 39 && y <= 41) &&
                   !(y >= 45 && y <= 46)) {
          ++elsewhere;
        }
      }
    EXPECT_EQ(down, enlarged ? 76u : 0u) << "enlarged " << enlarged;
    EXPECT_EQ(across, enlarged ? 54u : 0u) << "enlarged " << enlarged;
    EXPECT_EQ(elsewhere, 0u) << "enlarged " << enlarged;
  }
}

// Under -c the page is made bilevel at twice the output's rows and its rows
// are taken in pairs. A line of small print, each glyph a stack of bars
// across 10 columns drawn from the line's top down ('#' ink, '.' paper):
// the pairs keep a row for every run that had one, black or white, where
// room allows, and a line whose bars all start on odd rows is paired one
// row up, so that its gaps are kept whole. `output` is the column through a
// glyph from output row top / 2 (of a line moved up, (top - 1) / 2), and
// the rows after it are white. The glyphs stand in the page's first 128
// columns and from column 136 on; those on the right may be another line.
struct PairCase {
  const char* name;
  uint32_t top;        // the glyph's first row at fine resolution
  const char* glyph;   // its rows from the top down
  const char* output;  // the pairs' rows from the output row given above
  uint32_t rightTop = 0;  // on the right, when not 0: another glyph
  const char* rightGlyph = nullptr;
  const char* rightOutput = nullptr;
};
const PairCase kPairCases[] = {
    {"ThickBarsHalveExactly", 40, "####....####", "##..##"},
    // An e: its counter and its bar share one pair, and the bar wins; the
    // gap under the bar, one row, stays open (black whenever one row of a
    // pair was, the eye closed).
    {"GapUnderABarStaysOpen", 40, "##.#.##", "##.#"},
    {"HairlineGapInAStrokeStays", 40, "####.####", "##.##"},
    {"OneRowStrokeKeepsARow", 41, "#", "#"},
    // Three bars two rows thick, two apart, on odd rows: paired as they lie
    // every pair is split and the glyph a block; one row up, exact.
    {"BarsOnOddRowsAreMovedUpAndKeepTheirGaps", 41, "##..##..##", "#.#.#"},
    // Beside it, level with it, a column's line on even rows: each is paired
    // as suits it, not by one choice for the whole width.
    {"LinesSideBySideAreMovedEachAsItsOwn", 41, "##..##..##", "#.#.#", 40, "##..##..##", "#.#.#"},
};

class GreyPairTest : public testing::TestWithParam<PairCase> {};

TEST_P(GreyPairTest, SmallPrintKeepsItsBarsAndGaps) {
  const PairCase& c = GetParam();
  constexpr uint32_t kWidth = 200, kRows = 96;
  struct Glyph {
    uint32_t x0, top;
    const char *rows, *output;
  };
  std::vector<Glyph> glyphs;
  for (uint32_t x0 = 8; x0 + 10 < kWidth; x0 += 16) {
    if (x0 + 10 > 128 && x0 < 136) continue;
    const bool right = x0 >= 136 && c.rightGlyph != nullptr;
    glyphs.push_back(right ? Glyph{x0, c.rightTop, c.rightGlyph, c.rightOutput} : Glyph{x0, c.top, c.glyph, c.output});
  }
  std::vector<uint8_t> grey(kWidth * kRows, 235);
  for (const Glyph& g : glyphs)
    for (uint32_t y = 0; g.rows[y] != '\0'; ++y)
      if (g.rows[y] == '#')
        for (uint32_t x = g.x0; x < g.x0 + 10; ++x) grey[(g.top + y) * kWidth + x] = 20;
  std::vector<uint8_t> out(packedStride(kWidth) * kRows / 2, 0xff);
  ASSERT_TRUE(binarizeGreyPage(grey.data(), kWidth, kRows, GreyMode::Text, out.data(), nullptr, true));
  const std::vector<uint8_t> black = unpackBlack(out, kWidth, kRows / 2);
  for (const Glyph& g : glyphs) {
    std::string column;
    for (uint32_t y = 0; y < kRows / 2; ++y) column += black[y * kWidth + g.x0 + 5] ? '#' : '.';
    const std::string want = std::string(g.top / 2, '.') + g.output;
    EXPECT_EQ(column, want + std::string(kRows / 2 - want.size(), '.')) << "glyph at " << g.x0;
  }
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyPairTest, testing::ValuesIn(kPairCases),
                         [](const testing::TestParamInfo<PairCase>& i) { return std::string(i.param.name); });

// A page of thin strokes (every bar one row thick, a light typeface's) has
// its threshold raised (under -c before its rows are paired): a bar too
// pale to be black at the threshold beside black ones thickens into a row
// that is kept. A page of thick strokes keeps its threshold, and the same
// pale bar stays white. At fine the page needs a larger share of thin
// strokes: one bar in three thin is raised under -c, not at fine.
struct ThinCase {
  const char* name;
  const char* bars;  // rows from kTop: '#' black
  uint32_t pale;     // the pale bar's row, after them
  bool halve, paleKept;
};
const ThinCase kThinCases[] = {{"ThinPrintHasItsPaleBarsKept", "#...#...#", 52, true, true},
                               {"ThickPrintKeepsItsThreshold", "####....####....####", 64, true, false},
                               {"ThinPrintHasItsPaleBarsKeptAtFine", "#...#...#", 52, false, true},
                               {"ThickPrintKeepsItsThresholdAtFine", "####....####....####", 64, false, false},
                               {"OneBarInThreeThinIsRaisedUnderC", "#...####....####", 60, true, true},
                               {"OneBarInThreeThinKeepsItsThresholdAtFine", "#...####....####", 60, false, false}};

class GreyThinPrintTest : public testing::TestWithParam<ThinCase> {};

TEST_P(GreyThinPrintTest, PaleBar) {
  const ThinCase& c = GetParam();
  constexpr uint32_t kWidth = 200, kRows = 96, kTop = 40;
  std::vector<uint8_t> grey(kWidth * kRows, 235);
  for (uint32_t x0 = 8; x0 + 10 < kWidth; x0 += 16)
    for (uint32_t x = x0; x < x0 + 10; ++x) {
      for (uint32_t y = 0; c.bars[y] != '\0'; ++y)
        if (c.bars[y] == '#') grey[(kTop + y) * kWidth + x] = 20;
      grey[c.pale * kWidth + x] = 150;  // 163 normalised, against a threshold of 139
    }
  const uint32_t outRows = c.halve ? kRows / 2 : kRows;
  std::vector<uint8_t> out(packedStride(kWidth) * outRows, 0xff);
  ASSERT_TRUE(binarizeGreyPage(grey.data(), kWidth, kRows, GreyMode::Text, out.data(), nullptr, c.halve));
  const std::vector<uint8_t> black = unpackBlack(out, kWidth, outRows);
  for (uint32_t x0 = 8; x0 + 10 < kWidth; x0 += 16) {
    // Halved, the pale bar's pair, or the one above when the line was moved up.
    const uint32_t x = x0 + 5;
    const bool kept = c.halve ? black[c.pale / 2 * kWidth + x] || black[(c.pale - 1) / 2 * kWidth + x]
                              : black[c.pale * kWidth + x] != 0;
    EXPECT_EQ(kept, c.paleKept) << "glyph at " << x0;
  }
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyThinPrintTest, testing::ValuesIn(kThinCases),
                         [](const testing::TestParamInfo<ThinCase>& i) { return std::string(i.param.name); });

// Under -f -c a page of small print turned a few degrees, a list whose
// items begin alike, is levelled once its rows are paired: its lean is
// found at normal, one lean for both halves. Level print is paired the
// same whether it is levelled after or not.
struct PairLeanCase {
  const char* name;
  double lean;  // degrees, > 0 falling to the right
};
const PairLeanCase kPairLeanCases[] = {
    {"FallingFourDegrees", 4.0}, {"RisingThreeDegrees", -3.0}, {"FallingOneDegree", 1.0}, {"Level", 0.0}};

class GreyPairLeanTest : public testing::TestWithParam<PairLeanCase> {};

TEST_P(GreyPairLeanTest, TurnedPrintIsLevelledAtNormal) {
  const PairLeanCase& c = GetParam();
  constexpr uint32_t kWidth = 1728, kRows = 2200, kLines = 45, kPitch = 33, kXHeight = 13;
  // Lines of words drawn upright on a page twice as fine each way: stems
  // 2 wide and an x-height tall, some with an ascender or a descender, a
  // bar across every few; then the page turned about its middle as a
  // scanner sees it, each pixel the mean of 4 x 4 points (204 dpi across,
  // 196 down), grey ink on a grey paper.
  constexpr uint32_t kUp = 2, kUpWidth = kWidth * kUp, kUpRows = kRows * kUp;
  std::vector<uint8_t> ink(uint64_t{kUpWidth} * kUpRows, 0);
  auto fill = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    for (uint32_t y = y0 * kUp; y < y1 * kUp; ++y)
      for (uint32_t x = x0 * kUp; x < x1 * kUp; ++x) ink[uint64_t{y} * kUpWidth + x] = 1;
  };
  for (uint32_t line = 0; line < kLines; ++line) {
    const uint32_t top = 301 + line * kPitch;
    // A list: a bullet, then each item the same words to begin with (a
    // path in a manual's list of files), then its own.
    fill(220, 226, top + 4, top + 10);
    uint32_t seed = 7;
    bool own = false;
    for (uint32_t x = 250; x + 12 < kWidth - 200;) {
      if (x >= 600 && !own) {
        seed = 1000 + line;
        own = true;
      }
      seed = seed * 1103515245u + 12345u;
      const uint32_t gap = 3 + (seed >> 16) % 6, kind = (seed >> 12) % 8;
      const bool space = (seed >> 8) % 7 == 0;
      if (!space) {
        fill(x, x + 2, kind == 1 ? top - 6 : top, kind == 2 ? top + kXHeight + 6 : top + kXHeight);
        if (kind >= 5) fill(x, x + 2 + gap, top + (kind - 5) * 6, top + (kind - 5) * 6 + 2);
      }
      x += 3 + gap + (space ? 12 : 0);
    }
  }
  std::vector<uint8_t> grey(uint64_t{kWidth} * kRows, 235);
  const double turn = c.lean * M_PI / 180.0, cs = std::cos(turn), sn = std::sin(turn);
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t dark = 0;
      for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 4; ++i) {
          // In inches from the middle, turned back onto the upright page.
          const double u = ((x + (i + 0.5) / 4.0) - kWidth / 2.0) / 204.0;
          const double v = ((y + (j + 0.5) / 4.0) - kRows / 2.0) / 196.0;
          const double ux = (u * cs + v * sn) * 204.0 * kUp + kUpWidth / 2.0;
          const double uy = (-u * sn + v * cs) * 196.0 * kUp + kUpRows / 2.0;
          if (ux >= 0 && uy >= 0 && ux < kUpWidth && uy < kUpRows)
            dark += ink[static_cast<uint64_t>(uy) * kUpWidth + static_cast<uint64_t>(ux)];
        }
      grey[uint64_t{y} * kWidth + x] = static_cast<uint8_t>(235 - (235 - 30) * dark / 16);
    }
  const uint64_t stride = packedStride(kWidth);
  std::vector<uint8_t> levelled(stride * kRows / 2), plain(stride * kRows / 2);
  ASSERT_TRUE(binarizeGreyPage(grey.data(), kWidth, kRows, GreyMode::Text, levelled.data(), nullptr, true, false,
                               true));
  ASSERT_TRUE(binarizeGreyPage(grey.data(), kWidth, kRows, GreyMode::Text, plain.data(), nullptr, true, false, false));
  CleanPage page;
  page.bits = levelled.data();
  page.width = kWidth;
  page.rows = kRows / 2;
  page.yDpi = 98;
  if (c.lean == 0.0) {
    EXPECT_EQ(levelled, plain) << "level print is paired as without levelling";
    return;
  }
  const CleanupReport done = cleanPage(page);
  EXPECT_TRUE(done.skewFound);
  EXPECT_FALSE(done.uneven);
  EXPECT_NEAR(done.skew, c.lean * 100, 10);
  EXPECT_TRUE(done.levelled);
  int32_t after = 0;
  ASSERT_TRUE(measureSkew(page, &after));
  EXPECT_LE(std::abs(after), 10) << "measured again";
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyPairLeanTest, testing::ValuesIn(kPairLeanCases),
                         [](const testing::TestParamInfo<PairLeanCase>& i) { return std::string(i.param.name); });

// A bar chart: three bars of flat fills standing on a black axis, with a
// line of text above, clean, grained as a scan is, or under a shadow that
// darkens the page towards its left edge. Each bar comes out as one
// pattern over its whole area, up to its edges (no steps where it meets
// the axis or where its edge cuts a tile), or white throughout.
struct FillCase {
  const char* name;
  int grain;        // +- added to every pixel
  int shadowDepth;  // shade at the left edge, of 255 (255: none)
};
const FillCase kFillCases[] = {{"Clean", 0, 255}, {"Grained", 3, 255}, {"UnderAShadow", 1, 200}};

class GreyFillTest : public testing::TestWithParam<FillCase> {};

TEST_P(GreyFillTest, AFlatFillIsOnePatternOrNothing) {
  const FillCase& c = GetParam();
  constexpr uint32_t kWidth = 480, kRows = 400, kAxisY = 360, kAxisX = 36;
  struct Bar {
    uint32_t x0, x1, top;
    int shade;
  };
  const Bar bars[] = {{kAxisX + 3, 141, 150, 90}, {171, 270, 201, 150}, {301, 403, 99, 200}};
  const TextCase plain = {"", 255, 0, 0, 1000, 255, 0};
  const Page text = textPage(plain, kWidth);
  std::vector<int> page(uint64_t{kWidth} * kRows, 255);
  for (uint32_t y = 0; y < 60; ++y)  // a line of text
    for (uint32_t x = 0; x < kWidth; ++x) page[y * kWidth + x] = text.grey[(y + 10) * kWidth + x];
  for (const Bar& b : bars)
    for (uint32_t y = b.top; y < kAxisY; ++y)
      for (uint32_t x = b.x0; x < b.x1; ++x) page[y * kWidth + x] = b.shade;
  for (uint32_t y = 80; y < kAxisY + 4; ++y)
    for (uint32_t x = kAxisX; x < kAxisX + 3; ++x) page[y * kWidth + x] = 0;
  for (uint32_t y = kAxisY; y < kAxisY + 3; ++y)
    for (uint32_t x = kAxisX; x < 440; ++x) page[y * kWidth + x] = 0;
  std::mt19937 random(13);
  std::vector<uint8_t> grey(page.size());
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int span = static_cast<int>(kWidth), left = static_cast<int>(kWidth - x);
      int v = page[y * kWidth + x] * (255 * span - (255 - c.shadowDepth) * left) / (255 * span);
      if (c.grain) v += static_cast<int>(random() % static_cast<uint32_t>(2 * c.grain + 1)) - c.grain;
      grey[y * kWidth + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  std::vector<uint8_t> out(packedStride(kWidth) * kRows, 0xff);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(grey.data(), kWidth, kRows, GreyMode::Auto, out.data(), &stats));
  const std::vector<uint8_t> black = unpackBlack(out, kWidth, kRows);
  for (const Bar& b : bars) {
    // The pattern, from a cell in the bar's middle (the line screen's
    // cells are 4 across and 2 down).
    const uint32_t mx = (b.x0 + b.x1) / 2 / 4 * 4, my = (b.top + kAxisY) / 2 / 2 * 2;
    uint32_t mismatched = 0, pixels = 0, inked = 0;
    for (uint32_t y = b.top + 1; y + 1 < kAxisY; ++y)
      for (uint32_t x = b.x0 + 1; x + 1 < b.x1; ++x) {
        const uint8_t want = black[(my + y % 2) * kWidth + mx + x % 4];
        ++pixels;
        inked += black[y * kWidth + x];
        if (black[y * kWidth + x] != want) ++mismatched;
      }
    EXPECT_EQ(mismatched, 0u) << "bar of shade " << b.shade << ": " << mismatched << " of " << pixels
                              << " pixels off its pattern, " << inked << " black";
    EXPECT_LE(inked * 2, pixels) << "bar of shade " << b.shade << ": a light pattern";
  }
}

INSTANTIATE_TEST_SUITE_P(Grey, GreyFillTest, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& i) { return std::string(i.param.name); });

TEST(GreyPhotoArea, TextModeNeverHalftones) {
  const Page p = pageWithPicture();
  std::vector<uint8_t> out(packedStride(p.width) * p.rows);
  GreyStats stats;
  ASSERT_TRUE(binarizeGreyPage(p.grey.data(), p.width, p.rows, GreyMode::Text, out.data(), &stats));
  EXPECT_EQ(stats.halftoned, 0u);
  // The picture's dark top is solid, its light foot white: no dither.
  const std::vector<uint8_t> black = unpackBlack(out, p.width, p.rows);
  for (uint32_t x = kPictureLeft + 8; x < kPictureLeft + kPictureSide - 8; ++x) {
    EXPECT_EQ(black[(kPictureTop + 12) * p.width + x], 1u) << x;
    EXPECT_EQ(black[(kPictureTop + kPictureSide - 4) * p.width + x], 0u) << x;
  }
}

}  // namespace
