#include "image/page_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/bilevel.h"
#include "loop_forms.h"

namespace {

// A packed fax page (1 = black) with the few shapes the cases draw, 204 dpi
// across and yDpi down.
struct Page {
  uint32_t width, rows, yDpi;
  std::vector<uint8_t> bits;
  Page(uint32_t w, uint32_t r, uint32_t dpi) : width(w), rows(r), yDpi(dpi), bits(packedStride(w) * r, 0) {}
  uint64_t stride() const { return packedStride(width); }
  void set(uint32_t x, uint32_t y, bool black = true) {
    if (x >= width || y >= rows) return;
    uint8_t& b = bits[y * stride() + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
    b = static_cast<uint8_t>(black ? (b | bit) : (b & ~bit));
  }
  bool at(uint32_t x, uint32_t y) const { return (bits[y * stride() + x / 8] >> (7 - x % 8)) & 1; }
  void box(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool black = true) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) set(x, y, black);
  }
  uint64_t black(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    uint64_t n = 0;
    for (uint32_t y = y0; y < y1 && y < rows; ++y)
      for (uint32_t x = x0; x < x1 && x < width; ++x) n += at(x, y) ? 1u : 0u;
    return n;
  }
  uint64_t black() const { return black(0, 0, width, rows); }
  CleanPage view() {
    CleanPage p;
    p.bits = bits.data();
    p.width = width;
    p.rows = rows;
    p.yDpi = yDpi;
    return p;
  }
  // Rows (of lengths on paper: `mm` millimetres at 204 dpi across) scaled
  // to this page's resolution down.
  uint32_t down(double pixels) const { return static_cast<uint32_t>(std::lround(pixels * yDpi / 204.0)); }
};

// Lines of "words" from (left, top): stems a stroke wide and an x-height
// tall, irregularly spaced as letters are, each line `lean` degrees (> 0
// falling to the right) about the page's centre column.
void drawText(Page* p, uint32_t left, uint32_t top, uint32_t right, uint32_t lines, double lean) {
  const double slope = std::tan(lean * M_PI / 180.0) * p->yDpi / 204.0;
  const uint32_t pitch = p->down(40), xHeight = p->down(18);
  uint32_t seed = 7;
  for (uint32_t line = 0; line < lines; ++line) {
    for (uint32_t x = left; x + 3 < right;) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t gap = 3 + (seed >> 16) % 6;
      const bool space = (seed >> 8) % 7 == 0;
      const int32_t shift = static_cast<int32_t>(std::lround((static_cast<double>(x) - p->width / 2.0) * slope));
      const uint32_t y0 = static_cast<uint32_t>(static_cast<int32_t>(top + line * pitch) + shift);
      if (!space) p->box(x, y0, x + 3, y0 + xHeight);
      x += 3 + gap + (space ? 12 : 0);
    }
  }
}

// How far the stems of one line, drawn level, spread across rows once
// cleaned: rows holding any ink between the line's left and right halves.
uint32_t inkedRows(const Page& p, uint32_t x0, uint32_t x1) {
  uint32_t n = 0;
  for (uint32_t y = 0; y < p.rows; ++y) n += p.black(x0, y, x1, y + 1) > 0 ? 1u : 0u;
  return n;
}

// ---- Skew ----------------------------------------------------------------

struct SkewCase {
  const char* name;
  double lean;    // degrees the text block is drawn at
  uint32_t yDpi;
  bool levelled;  // over 0.3 degrees
};

const SkewCase kSkewCases[] = {
    {"FallingTwoDegreesFine", 2.0, 196, true},
    {"RisingThreeDegreesFine", -3.0, 196, true},
    {"FallingFourDegreesNormal", 4.0, 98, true},
    {"RisingOneDegreeNormal", -1.0, 98, true},
    {"TwoTenthsLeftAsItIs", 0.2, 196, false},
};

class SkewTest : public ::testing::TestWithParam<SkewCase> {};

// A block of text lines drawn at an angle is measured at that angle and
// comes out level: every line back within its own rows, with its ink.
TEST_P(SkewTest, SkewedTextBlockComesOutLevel) {
  const SkewCase& c = GetParam();
  Page page(1728, c.yDpi == 196 ? 2200 : 1100, c.yDpi);
  const uint32_t lines = 30;
  drawText(&page, 200, page.down(300), 1528, lines, c.lean);
  const uint64_t ink = page.black();
  const std::vector<uint8_t> before = page.bits;

  int32_t skew = 0;
  ASSERT_TRUE(measureSkew(page.view(), &skew));
  EXPECT_NEAR(skew, c.lean * 100, 6);

  const CleanupReport done = cleanPage(page.view());
  EXPECT_EQ(done.levelled, c.levelled);
  if (!c.levelled) {
    EXPECT_EQ(page.bits, before);
    return;
  }
  int32_t after = 0;
  ASSERT_TRUE(measureSkew(page.view(), &after));
  EXPECT_LE(std::abs(after), 5) << "measured again";
  // Level lines: each x-height band plus a row or two of rounding, where
  // the same lines at the angle spread over many more rows.
  const uint32_t rowsLevel = inkedRows(page, 200, 1528);
  EXPECT_LE(rowsLevel, lines * (page.down(18) + 2));
  EXPECT_NEAR(static_cast<double>(page.black()), static_cast<double>(ink), static_cast<double>(ink) * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Skews, SkewTest, ::testing::ValuesIn(kSkewCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The skew search's sums, by each loop form, against the sharpness worked
// out here from the pixels: on pages whose rows are no multiple of the
// vector's (the loop's tail), at both resolutions, and on a page too wide
// for 16-bit sums (32-bit ones instead); then the same angle found.
TEST(PageCleanupTest, SkewSharpnessByEveryLoopForm) {
  struct Case {
    uint32_t width, rows, yDpi;
    double lean;
  };
  const Case cases[] = {{1728, 2201, 196, 1.3}, {1728, 1117, 98, -2.4}, {2432, 1301, 196, 0.7}, {70000, 203, 196, 0.0}};
  for (const Case& c : cases) {
    Page page(c.width, c.rows, c.yDpi);
    drawText(&page, 100, 40, c.width - 100, (c.rows - 80) / page.down(40), c.lean);
    // Strip k of 32 columns moves by where a line at the angle crosses its
    // centre, as the search rounds it.
    const auto expected = [&](int32_t hundredths) {
      const double t = std::tan(hundredths * M_PI / 18000.0) * c.yDpi / 204.0;
      std::map<int64_t, int64_t> profile;  // by row at the centre, rows of no ink 0
      for (uint32_t k = 0; k * 32 < c.width; ++k) {
        const int64_t shift = std::llround((k * 32.0 + 16.0 - c.width / 2.0) * t);
        for (uint32_t y = 0; y < c.rows; ++y)
          profile[int64_t{y} - shift] += static_cast<int64_t>(page.black(k * 32, y, k * 32 + 32, y + 1));
      }
      uint64_t sum = 0;
      for (int64_t row = profile.begin()->first; row <= profile.rbegin()->first + 1; ++row) {
        const int64_t d = (profile.count(row) ? profile[row] : 0) - (profile.count(row - 1) ? profile[row - 1] : 0);
        sum += static_cast<uint64_t>(d * d);
      }
      return sum;
    };
    std::vector<int32_t> skews;
    for (const bool plain : LoopForm::plainFirst()) {
      LoopForm form(plain);
      // (Across 70,000 pixels the search's tangent, a series exact to a
      // few parts in a million, and the library's round some strips apart:
      // that page is taken level.)
      const std::vector<int32_t> angles =
          c.width < 65536 ? std::vector<int32_t>{-550, -137, 0, 93, 550} : std::vector<int32_t>{0};
      for (const int32_t a : angles) {
        EXPECT_EQ(skewSharpness(page.view(), a), expected(a)) << c.width << " wide, " << a << ", " << LoopForm::name(plain);
      }
      int32_t skew = 0;
      bool uneven = true;
      ASSERT_TRUE(measureSkew(page.view(), &skew, &uneven)) << c.width << " wide, " << LoopForm::name(plain);
      EXPECT_NEAR(skew, c.lean * 100, 6) << c.width << " wide, " << LoopForm::name(plain);
      EXPECT_FALSE(uneven) << c.width << " wide, " << LoopForm::name(plain);
      skews.push_back(skew);
    }
    for (const int32_t skew : skews) EXPECT_EQ(skew, skews[0]) << c.width << " wide";
  }
}

// Two columns leaning 1 and 2 degrees (a sheet bent on the glass, seen in
// perspective) have no one lean: turned by either, the other would tilt.
TEST(PageCleanupTest, HalvesLeaningApartAreLeftAsTheyAre) {
  for (const uint32_t yDpi : {196u, 98u}) {
    Page page(1728, yDpi == 196 ? 2200 : 1100, yDpi);
    drawText(&page, 100, page.down(300), 820, 30, 1.0);
    drawText(&page, 908, page.down(300), 1628, 30, 2.0);
    const std::vector<uint8_t> before = page.bits;
    const CleanupReport done = cleanPage(page.view());
    EXPECT_TRUE(done.skewFound) << yDpi;
    EXPECT_TRUE(done.uneven) << yDpi;
    EXPECT_FALSE(done.levelled) << yDpi;
    EXPECT_EQ(page.bits, before) << yDpi;
  }
}

// A page turned upside down (its rows in the opposite order) has its lines
// leaning the other way by as much: measured so, and judged alike, one lean
// or uneven, whichever way it leans. A half's lean is found among angles
// that tie on a short profile, and a tie taken at the lowest angle made
// pages leaning up to the right near the end of the range uneven where the
// same pages leaning down were levelled.
TEST(PageCleanupTest, PageUpsideDownMeasuresTheOppositeLean) {
  struct Case {
    double lean;
    uint32_t yDpi, left, right, lines;
  };
  const Case cases[] = {
      {5.5, 196, 200, 1528, 30}, {5.8, 196, 100, 1628, 20}, {4.5, 98, 200, 1528, 30},
      {-5.3, 196, 300, 1400, 40}, {2.0, 196, 400, 1300, 12}, {5.6, 98, 150, 1600, 25},
  };
  for (const Case& c : cases) {
    Page page(1728, c.yDpi == 196 ? 2200 : 1100, c.yDpi);
    drawText(&page, c.left, page.down(300), c.right, c.lines, c.lean);
    Page turned(page.width, page.rows, page.yDpi);
    for (uint32_t y = 0; y < page.rows; ++y) {
      std::memcpy(&turned.bits[(page.rows - 1 - y) * page.stride()], &page.bits[y * page.stride()], page.stride());
    }
    int32_t skew = 0, skewTurned = 0;
    bool uneven = true, unevenTurned = false;
    ASSERT_TRUE(measureSkew(page.view(), &skew, &uneven)) << c.lean;
    ASSERT_TRUE(measureSkew(turned.view(), &skewTurned, &unevenTurned)) << c.lean;
    EXPECT_NEAR(skewTurned, -skew, 5) << c.lean << " at " << c.yDpi;  // within the finer steps, which tie
    EXPECT_EQ(unevenTurned, uneven) << c.lean << " at " << c.yDpi;
  }
}

// A book page photographed curling towards its spine: both halves lean the
// same way, one more than the other. Turned by the page's angle each half
// keeps at most a third of its lean, so it is levelled; a half that stood
// level, halves leaning opposite ways, or a turn that would leave a half
// more than a third of its lean keep the page as it is.
TEST(PageCleanupTest, CurledPageIsLevelledWhenTheTurnLevelsBothHalves) {
  struct Case {
    double left, right;
    bool levelled;
  };
  for (const Case& c : {Case{4.8, 3.8, true}, Case{-3.8, -4.8, true}, Case{3.0, 2.5, true}, Case{0.0, 2.0, false},
                        Case{2.0, 0.0, false}, Case{2.5, -2.5, false}, Case{1.0, 3.0, false}}) {
    for (const uint32_t yDpi : {196u, 98u}) {
      Page page(1728, yDpi == 196 ? 2200 : 1100, yDpi);
      drawText(&page, 100, page.down(300), 820, 30, c.left);
      drawText(&page, 908, page.down(300), 1628, 30, c.right);
      const std::vector<uint8_t> before = page.bits;
      const CleanupReport done = cleanPage(page.view());
      const std::string at = std::to_string(c.left) + " / " + std::to_string(c.right) + " at " + std::to_string(yDpi);
      EXPECT_TRUE(done.skewFound) << at;
      EXPECT_EQ(done.levelled, c.levelled) << at;
      EXPECT_EQ(done.uneven, !c.levelled) << at;
      if (c.levelled) {
        // Turned by an angle between the halves' leans.
        EXPECT_GE(done.skew, std::lround(std::min(c.left, c.right) * 100) - 10) << at;
        EXPECT_LE(done.skew, std::lround(std::max(c.left, c.right) * 100) + 10) << at;
      } else {
        EXPECT_EQ(page.bits, before) << at;
      }
    }
  }
}

// Rows whose width is no whole number of bytes keep their padding white
// through the shears, at the smallest page measured too (too narrow for its lean to be known to a tenth of a
// degree, so levelled here by hand). The text stops short of the sides by
// what the shear across moves its rows.
TEST(PageCleanupTest, OddWidthKeepsPaddingWhite) {
  struct Case {
    uint32_t width, margin, lines;
  };
  for (const Case& c : {Case{1001, 30, 25}, Case{131, 10, 8}}) {
    Page page(c.width, 1400, 196);
    drawText(&page, c.margin, 100, c.width - c.margin, c.lines, 2.5);
    if (c.width > 200) {
      EXPECT_TRUE(cleanPage(page.view()).levelled) << c.width;
    } else {
      EXPECT_TRUE(levelPage(page.view(), 250)) << c.width;
    }
    const uint8_t padding = static_cast<uint8_t>(0xffu >> (c.width % 8));
    for (uint32_t y = 0; y < page.rows; ++y) {
      ASSERT_EQ(page.bits[y * page.stride() + page.stride() - 1] & padding, 0) << c.width << " row " << y;
    }
  }
}

// Ink at the page's edges is never pushed past them. Lines leaning 2
// degrees, the first cut by the top edge (its right end on the page) or
// the last by the bottom: the page moves down or up as it is levelled,
// and keeps its ink. Lines running to both sides would not fit once
// upright strokes stand upright again: the lines are levelled and the
// shear across left out. Lines cut at both the top and the bottom (a
// fragment of a page) do not fit once level: the page is left as it is.
// The report says which.
TEST(PageCleanupTest, InkAtTheEdgeStaysOnThePage) {
  struct Case {
    const char* name;
    uint32_t left, right;  // of the lines, in pixels
    int32_t top;           // of the first line, in pixels across; < 0 above the page
    uint32_t lines;
    bool levelled, uprightLeft;
  };
  const Case cases[] = {
      {"first line cut by the top edge", 200, 1528, -25, 20, true, false},
      {"last line at the bottom", 200, 1528, 1240, 20, true, false},
      {"lines to both sides", 0, 1728, 300, 20, true, true},
      {"cut at the top and the bottom", 200, 1528, -20, 52, false, false},
  };
  for (const Case& c : cases) {
    for (const uint32_t yDpi : {196u, 98u}) {
      Page page(1728, 2000 * yDpi / 204, yDpi);
      // Lines drawn from above the page are drawn lower and cut off after.
      Page tall(1728, page.rows + page.down(200), yDpi);
      drawText(&tall, c.left, page.down(200 + c.top), c.right, c.lines, 2.0);
      const uint32_t cut = page.down(200);
      std::memcpy(page.bits.data(), tall.bits.data() + cut * page.stride(), page.bits.size());
      const uint64_t ink = page.black();
      const std::vector<uint8_t> before = page.bits;
      uint32_t inkTop = page.rows, inkBottom = 0;
      for (uint32_t y = 0; y < page.rows; ++y) {
        if (page.black(0, y, page.width, y + 1) == 0) continue;
        inkTop = std::min(inkTop, y);
        inkBottom = y;
      }
      ASSERT_TRUE(inkTop <= 1 || inkBottom + 2 >= page.rows || c.left == 0) << c.name << ", " << yDpi;
      const CleanupReport done = cleanPage(page.view());
      EXPECT_TRUE(done.skewFound) << c.name << ", " << yDpi;
      EXPECT_EQ(done.levelled, c.levelled) << c.name << ", " << yDpi;
      EXPECT_EQ(done.offPage, !c.levelled) << c.name << ", " << yDpi;
      EXPECT_EQ(done.uprightLeft, c.uprightLeft) << c.name << ", " << yDpi;
      if (!c.levelled) {
        EXPECT_EQ(page.bits, before) << c.name << ", " << yDpi;
        continue;
      }
      // The shear down may move a stray pixel at a line's edge twice or
      // not at all; a line's end past the edge is a hundred times that.
      EXPECT_NEAR(static_cast<double>(page.black()), static_cast<double>(ink), static_cast<double>(ink) * 0.001)
          << c.name << ", " << yDpi;
      // Level: the lines' rows hold their x-height and a row or two of
      // rounding each, where at 2 degrees they spread over many more.
      const uint32_t rowsLevel = inkedRows(page, 0, page.width);
      EXPECT_LE(rowsLevel, c.lines * (page.down(18) + 2)) << c.name << ", " << yDpi;
    }
  }
}

// Two columns of text whose lines are set half a line apart, at a table of
// leans: along the lines each column is sharp, and along a slant that
// joins one column's line to the next line of the other the two line up
// as well, several degrees off. The page is levelled by its true lean or
// left as it is, never turned by the slant.
TEST(PageCleanupTest, ColumnsSetApartAreNotTurnedByTheirSlant) {
  for (const double lean : {-4.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 4.0}) {
    Page page(1728, 2200, 196);
    drawText(&page, 100, page.down(300), 820, 30, lean);
    drawText(&page, 900, page.down(320), 1620, 30, lean);
    int32_t skew = 0;
    bool uneven = false;
    const bool found = measureSkew(page.view(), &skew, &uneven);
    if (found && !uneven) {
      EXPECT_NEAR(skew, lean * 100, 10) << lean;
    }
    const CleanupReport done = cleanPage(page.view());
    if (done.levelled) {
      EXPECT_NEAR(done.skew, lean * 100, 10) << lean;
    }
  }
}

// Pages a few words wide: their strips cross the same rows at angles a
// tenth of a degree and more apart, and at angles a quarter of a degree
// away. The angle the coarse sweep kept is a guess there; such a page is
// left as it is, or levelled by its true lean, never turned by the guess.
TEST(PageCleanupTest, NarrowPagesAreNotTurnedByAGuess) {
  struct Case {
    uint32_t width, lines;
    double lean;
  };
  const Case cases[] = {{130, 3, 0.0}, {130, 30, 0.45}, {190, 8, 1.7}, {230, 8, 0.8}, {150, 30, -1.1}};
  for (const Case& c : cases) {
    for (const uint32_t yDpi : {196u, 98u}) {
      Page page(c.width, (c.lines * 40 + 60) * yDpi / 204, yDpi);
      drawText(&page, 6, page.down(30), c.width - 6, c.lines, c.lean);
      const std::vector<uint8_t> before = page.bits;
      const CleanupReport done = cleanPage(page.view());
      if (done.levelled) {
        EXPECT_NEAR(done.skew, c.lean * 100, 15) << c.width << " wide, " << c.lean << ", " << yDpi;
      } else {
        EXPECT_EQ(page.bits, before) << c.width << " wide, " << c.lean << ", " << yDpi;
      }
    }
  }
}

// A blank page has no skew to find, and a grid of squares is level.
TEST(PageCleanupTest, BlankPageAndGridAreNotTurned) {
  Page blank(1728, 2200, 196);
  int32_t skew = 0;
  EXPECT_FALSE(measureSkew(blank.view(), &skew));
  // A grid of squares, as level across as down: no angle stands out.
  Page grid(1728, 2200, 196);
  for (uint32_t y = 0; y + 40 < grid.rows; y += 40)
    for (uint32_t x = 0; x + 40 < grid.width; x += 40) grid.box(x, y, x + 2, y + 40), grid.box(x, y, x + 40, y + 2);
  const CleanupReport done = cleanPage(grid.view());
  EXPECT_FALSE(done.levelled);
}

// ---- Dark border ---------------------------------------------------------

// A scanner's border down the left side from the top corner, its inner
// edge ragged and slanting, and a photographed sheet's surround all round,
// halftoned as a dark grey is, each beside a text block: the border goes,
// every pixel of the text stays.
TEST(PageCleanupTest, ScannerBorderAndPhotoSurroundAreCleared) {
  struct Case {
    const char* name;
    void (*draw)(Page*);
    uint32_t left;  // columns of the page from 0 that must come out white
  };
  const Case cases[] = {
      {"SolidBorderDownTheLeft",
       [](Page* p) {
         for (uint32_t y = 0; y < p->rows * 6 / 10; ++y) p->box(0, y, 100 + (y * 7 % 5) + y / 40, y + 1);
       },
       200},
      {"HalftonedSurroundAllRound",
       [](Page* p) {
         // Three pixels in four black, as a line screen or dither draws a dark grey.
         for (uint32_t y = 0; y < p->rows; ++y)
           for (uint32_t x = 0; x < p->width; ++x) {
             const bool ground = x < 150 || x >= p->width - 150 || y < p->down(150) || y >= p->rows - p->down(150);
             if (ground && (x + y) % 4 != 0) p->set(x, y);
           }
       },
       150},
  };
  for (const Case& c : cases) {
    for (const uint32_t yDpi : {196u, 98u}) {
      Page page(1728, yDpi == 196 ? 2200 : 1100, yDpi);
      drawText(&page, 300, page.down(300), 1400, 20, 0);
      const Page text = page;
      c.draw(&page);
      const uint64_t ink = page.black() - text.black();
      const uint64_t cleared = clearDarkBorder(page.view());
      EXPECT_EQ(page.black(0, 0, c.left, page.rows), 0u) << c.name << " " << yDpi;
      EXPECT_EQ(page.bits, text.bits) << c.name << " " << yDpi;
      EXPECT_EQ(cleared, ink) << c.name << " " << yDpi;
    }
  }
}

// Black that reaches the edge as content is kept: a banner across the top
// with white text in it (thin, or in large letters), a mark in a corner, a
// bar along the top short of the corners, a page black throughout.
TEST(PageCleanupTest, ContentReachingTheEdgeIsKept) {
  struct Case {
    const char* name;
    void (*draw)(Page*);
  };
  const Case cases[] = {
      {"BannerWithWhiteText",
       [](Page* p) {
         p->box(0, 0, p->width, 300);
         for (uint32_t x = 300; x < 1400; x += 9) p->box(x, 120, x + 3, 160, false);
       }},
      // A title in large white letters on a black band edge to edge: the
      // letters' cells are paper, holes in the band, and the band's cells
      // round them solid, one ground.
      {"BannerWithLargeWhiteLetters",
       [](Page* p) {
         p->box(0, 0, p->width, 260);
         for (uint32_t x = 200; x < 900; x += 70) p->box(x, 70, x + 40, 190, false);
       }},
      {"MarkInACorner", [](Page* p) { p->box(0, 0, 200, 100); }},
      {"BarShortOfTheCorners", [](Page* p) { p->box(60, 0, p->width - 60, 100); }},
      {"BlackPage", [](Page* p) { p->box(0, 0, p->width, p->rows); }},
      // A dark photograph bled off the corner: its tones vary cell to cell.
      {"DarkPictureInACorner",
       [](Page* p) {
         for (uint32_t y = 0; y < 500; ++y)
           for (uint32_t x = 0; x < 900; ++x) {
             const uint32_t tone = 9 + (x / 48 + y / 40) % 7;  // 9 to 15 pixels in 16
             if ((x * 7 + y * 13) % 16 < tone) p->set(x, y);
           }
       }},
  };
  for (const Case& c : cases) {
    Page page(1728, 2200, 196);
    drawText(&page, 300, 600, 1500, 10, 0);
    c.draw(&page);
    const std::vector<uint8_t> before = page.bits;
    EXPECT_EQ(clearDarkBorder(page.view()), 0u) << c.name;
    EXPECT_EQ(page.bits, before) << c.name;
  }
}

// ---- Specks --------------------------------------------------------------

// Lone specks of dust go; an i's dot above its stem, a full stop after a
// letter and a dotted leader stay, at both resolutions.
TEST(PageCleanupTest, SpeckGoesAndAnIsDotStays) {
  for (const uint32_t yDpi : {196u, 98u}) {
    Page page(1728, yDpi == 196 ? 2200 : 1100, yDpi);
    drawText(&page, 200, page.down(200), 1528, 20, 0);
    const uint32_t base = page.down(1200), xh = page.down(18), dot = page.down(3) ? page.down(3) : 1;
    // "i." : a stem, its dot a stroke above it, a full stop after it.
    page.box(400, base - xh, 403, base);
    page.box(400, base - xh - page.down(6), 403, base - xh - page.down(6) + dot);
    page.box(407, base - dot, 410, base);
    // A leader of dots 6 pixels apart.
    for (uint32_t x = 600; x < 700; x += 6) page.box(x, base - dot, x + 2, base);
    Page kept = page;
    // Specks of 1 and 2 pixels, far from anything.
    const uint32_t specks[][2] = {{100, page.down(1500)}, {900, page.down(1600)}, {1600, page.down(1700)}};
    page.set(specks[0][0], specks[0][1]);
    page.box(specks[1][0], specks[1][1], specks[1][0] + 2, specks[1][1] + 1);
    page.box(specks[2][0], specks[2][1], specks[2][0] + 2, specks[2][1] + 1);
    EXPECT_EQ(removeSpecks(page.view()), 3u) << yDpi;
    EXPECT_EQ(page.bits, kept.bits) << yDpi;
  }
}

// Dots set further apart than a speck's clearance, on a page of text: a
// dotted line to sign on (dots of 2 pixels, 12 apart) and a stipple whose
// dots the scaler left in two sizes (one pixel, and 4 x 2, wider than the
// page's stroke), 12 apart across and 12 rows (6 at normal) down. Each is a
// dot of a pattern and stays, at both resolutions; a lone speck beside them
// still goes.
TEST(PageCleanupTest, DotsOfAPatternStayWhateverTheirPitch) {
  for (const uint32_t yDpi : {196u, 98u}) {
    Page page(1728, yDpi == 196 ? 2200 : 1100, yDpi);
    drawText(&page, 200, page.down(200), 1528, 20, 0);
    const uint32_t line = page.down(1300);
    for (uint32_t x = 200; x < 1200; x += 12) page.box(x, line, x + 2, line + 1);
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t y = page.down(1400) + j * page.down(12);
      for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t x = 200 + i * 12;
        if ((i + j) % 4 == 0) {
          page.set(x, y);
        } else {
          page.box(x, y, x + 4, y + 2);
        }
      }
    }
    Page kept = page;
    page.set(1500, page.down(1900));
    EXPECT_EQ(removeSpecks(page.view()), 1u) << yDpi;
    EXPECT_EQ(page.bits, kept.bits) << yDpi;
  }
}

// A page whose only ink is a few dots holds them as its content.
TEST(PageCleanupTest, DotsThatAreThePageStay) {
  Page page(1728, 2200, 196);
  page.set(800, 1000);
  page.box(100, 100, 102, 102);
  const std::vector<uint8_t> before = page.bits;
  EXPECT_EQ(removeSpecks(page.view()), 0u);
  EXPECT_EQ(page.bits, before);
}

}  // namespace
