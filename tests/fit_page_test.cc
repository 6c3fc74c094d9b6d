#include "pages/fit_page.h"

#include <cmath>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

namespace {

// What a page becomes: the decisions alone, from its directory values. The
// expected sizes are worked out by hand from the page's size in inches: a
// width of w pixels at x dpi is w * 204 / x pixels at 204 dpi, a length of h
// rows at y lpi is h * 196 / y rows (98 under -c), rounded to the nearest.

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct PlanCase {
  const char* name;
  PageGeometry page;  // width, rows, x and y resolution, unit, orientation
  bool fit;           // -f
  bool compress;      // -c
  // Expected.
  bool fitted;
  bool turned;
  uint32_t imageWidth;  // fitted: the page's width on the fax page; else the output width
  uint64_t outRows;
  int32_t left;         // fitted: where the page stands on the fax page
  bool trim;
  bool assumed;         // no usable resolution
  ConversionMode mode;  // not fitted
  uint16_t orientation;  // applied
};

constexpr auto Copy = ConversionMode::Copy;
constexpr auto Double = ConversionMode::Double;
constexpr auto Quarter = ConversionMode::Quarter;
constexpr uint16_t kInch = RESUNIT_INCH;
constexpr uint16_t kCm = RESUNIT_CENTIMETER;

const PlanCase kPlanCases[] = {
    // Portrait pages narrower than the fax page: true size, centred.
    {"A4At300Dpi", {2480, 3508, 300, 300, kInch, 1}, true, false, true, false, 1686, 2292, 21, false, false, Copy, 1},
    {"A4At300DpiUnderC", {2480, 3508, 300, 300, kInch, 1}, true, true, true, false, 1686, 1146, 21, false, false, Copy, 1},
    {"A4At600Dpi", {4960, 7016, 600, 600, kInch, 1}, true, false, true, false, 1686, 2292, 21, false, false, Copy, 1},
    {"A4InCentimetres", {2480, 3508, 118.11f, 118.11f, kCm, 1}, true, false, true, false, 1686, 2292, 21, false, false,
     Copy, 1},
    {"UnitNoneIsInches", {2480, 3508, 300, 300, RESUNIT_NONE, 1}, true, false, true, false, 1686, 2292, 21, false, false,
     Copy, 1},
    {"Picture72DpiNotEnlargedPastItsSize", {100, 50, 72, 72, kInch, 1}, true, false, true, false, 283, 136, 722, false,
     false, Copy, 1},
    {"OneInchAt10000Dpi", {10000, 10000, 10000, 10000, kInch, 1}, true, false, true, false, 204, 196, 762, false, false,
     Copy, 1},
    // Only a vertical resolution: square pixels.
    {"OneResolutionSquarePixels", {2480, 3508, 0, 300, kInch, 1}, true, false, true, false, 1686, 2292, 21, false,
     false, Copy, 1},
    // A fax width at a resolution that is not a fax one: rows only.
    {"FaxWidthAt300Lpi", {1728, 3000, 204, 300, kInch, 1}, true, false, true, false, 1728, 1960, 0, false, false, Copy,
     1},
    // Wider than the fax page: trimmed when the overflow is a margin's,
    // scaled down to fit otherwise.
    {"LetterAt300DpiTrimmed", {2550, 3300, 300, 300, kInch, 1}, true, false, true, false, 1734, 2156, -3, true, false,
     Copy, 1},
    {"TrimEdgeTrimmed", {1762, 3000, 204, 196, kInch, 1}, true, false, true, false, 1762, 3000, -17, true, false, Copy, 1},
    {"PastTrimEdgeScaled", {1763, 3000, 204, 196, kInch, 1}, true, false, true, false, 1728, 2940, 0, false, false, Copy, 1},
    {"WideButLongScaled", {3000, 5000, 200, 200, kInch, 1}, true, false, true, false, 1728, 2767, 0, false, false, Copy,
     1},
    {"SquareWiderThanFaxScaledNotTurned", {2000, 2000, 200, 200, kInch, 1}, true, false, true, false, 1728, 1660, 0,
     false, false, Copy, 1},
    {"TenInchesAt10DpiScaled", {100, 100, 10, 10, kInch, 1}, true, false, true, false, 1728, 1660, 0, false, false,
     Copy, 1},
    // Landscape and wider than the fax page: turned first.
    {"A4LandscapeAt200Turned", {2339, 1654, 200, 200, kInch, 1}, true, false, true, true, 1687, 2292, 20, false, false,
     Copy, 1},
    {"LetterLandscapeTurnedThenTrimmed", {3300, 2550, 300, 300, kInch, 1}, true, false, true, true, 1734, 2156, -3, true,
     false, Copy, 1},
    {"ScannedFormTurnedThenTrimmed", {2388, 1700, 200, 200, kInch, 1}, true, false, true, true, 1734, 2340, -3, true,
     false, Copy, 1},
    // A strip far wider than long is no page on its side: a single row stays
    // a row (trimmed, as its overflow is a margin's), a banner is scaled
    // down; an envelope, and a page exactly three times as wide as long,
    // are turned.
    {"RowAt200DpiStaysARow", {1700, 1, 200, 200, kInch, 1}, true, false, true, false, 1734, 1, -3, true, false, Copy,
     1},
    {"BannerPastThreeToOneScaledNotTurned", {3500, 1000, 200, 200, kInch, 1}, true, false, true, false, 1728, 474, 0,
     false, false, Copy, 1},
    {"EnvelopeTurned", {1900, 825, 200, 200, kInch, 1}, true, false, true, true, 842, 1862, 443, false, false, Copy, 1},
    {"ThreeToOneTurned", {3000, 1000, 200, 200, kInch, 1}, true, false, true, true, 1020, 2940, 354, false, false, Copy,
     1},
    // Landscape but wider only by margins a trim takes (a Letter-wide
    // statement or receipt strip): kept upright, trimmed; a pixel past
    // the trim's reach, turned.
    {"LetterWideStripTrimmedNotTurned", {1700, 600, 200, 200, kInch, 1}, true, false, true, false, 1734, 588, -3, true,
     false, Copy, 1},
    {"LandscapeAtTrimEdgeTrimmedNotTurned", {1762, 1000, 204, 196, kInch, 1}, true, false, true, false, 1762, 1000, -17,
     true, false, Copy, 1},
    {"LandscapePastTrimEdgeTurned", {1763, 1000, 204, 196, kInch, 1}, true, false, true, true, 1041, 1694, 343, false, false,
     Copy, 1},
    // Landscape but no wider than the fax page: kept as it is.
    {"NarrowLandscapeNotTurned", {1600, 1000, 204, 196, kInch, 1}, true, false, true, false, 1600, 1000, 64, false,
     false, Copy, 1},
    // No usable resolution: as wide as the fax page, square pixels, never
    // turned.
    {"NoResolution", {2480, 3508, 0, 0, kInch, 1}, true, false, true, false, 1728, 2348, 0, false, true, Copy, 1},
    {"NoResolutionLandscapeNotTurned", {3508, 2480, 0, 0, kInch, 1}, true, false, true, false, 1728, 1174, 0, false,
     true, Copy, 1},
    {"NoResolutionAtFaxWidth", {1728, 1000, 0, 0, kInch, 1}, true, false, true, false, 1728, 961, 0, false, true, Copy,
     1},
    {"NegativeResolution", {2480, 3508, -300, -300, kInch, 1}, true, false, true, false, 1728, 2348, 0, false, true,
     Copy, 1},
    {"NaNResolution", {2480, 3508, kNaN, kNaN, kInch, 1}, true, false, true, false, 1728, 2348, 0, false, true, Copy, 1},
    {"TinyResolution", {2480, 3508, 1e-9f, 1e-9f, kInch, 1}, true, false, true, false, 1728, 2348, 0, false, true, Copy,
     1},
    {"HugeResolution", {2480, 3508, 1e9f, 1e9f, kInch, 1}, true, false, true, false, 1728, 2348, 0, false, true, Copy,
     1},
    {"JustUnder10Dpi", {2480, 3508, 9.99f, 9.99f, kInch, 1}, true, false, true, false, 1728, 2348, 0, false, true, Copy,
     1},
    {"JustOver10000Dpi", {2480, 3508, 10001, 10001, kInch, 1}, true, false, true, false, 1728, 2348, 0, false, true,
     Copy, 1},
    {"AbsurdInCentimetres", {2480, 3508, 3937.1f, 3937.1f, kCm, 1}, true, false, true, false, 1728, 2348, 0, false, true,
     Copy, 1},
    // Without a usable resolution: a narrow page (a label, an icon) at the
    // fax's own 204 dpi, kept at its size; a document's width fills the page.
    {"OnePixelWithoutResolution", {1, 1, 1e-9f, 1e-9f, kInch, 1}, true, false, true, false, 1, 1, 863, false, true,
     Copy, 1},
    {"NarrowWithoutResolutionKeptAtItsSize", {863, 400, 0, 0, kInch, 1}, true, false, true, false, 863, 384, 432, false,
     true, Copy, 1},
    {"HalfFaxWidthWithoutResolutionFillsThePage", {864, 400, 0, 0, kInch, 1}, true, false, true, false, 1728, 769, 0,
     false, true, Copy, 1},
    // A resolution that puts a page of a paper's shape outside every paper
    // by a factor of two: the paper's. A4 at 300 declaring 1200 or 72 comes
    // out as A4, a Letter landscape scan is turned and trimmed as Letter.
    // Within a factor of two (A4 at 600 declaring 1200 is A6, half of A5)
    // the page keeps what it declared, and so does a page of no paper's
    // shape, or one that would be a paper only at under 100 dpi.
    {"A4At300DeclaringTwelveHundred", {2480, 3508, 1200, 1200, kInch, 1}, true, false, true, false, 1686, 2292, 21, false,
     false, Copy, 1},
    {"A4At300Declaring72", {2480, 3508, 72, 72, kInch, 1}, true, false, true, false, 1686, 2292, 21, false, false, Copy,
     1},
    {"A4At300DeclaringTwelveHundredUnderC", {2480, 3508, 1200, 1200, kInch, 1}, true, true, true, false, 1686, 1146, 21,
     false, false, Copy, 1},
    {"LetterLandscapeDeclaringTwelveHundredTurned", {3300, 2550, 1200, 1200, kInch, 1}, true, false, true, true, 1734,
     2156, -3, true, false, Copy, 1},
    {"A4At600DeclaringTwelveHundredKept", {4960, 7016, 1200, 1200, kInch, 1}, true, false, true, false, 843, 1146, 442,
     false, false, Copy, 1},
    {"SquareAtTwelveHundredKept", {1000, 1000, 1200, 1200, kInch, 1}, true, false, true, false, 170, 163, 779, false,
     false, Copy, 1},
    {"SmallPictureOfA4ShapeKept", {424, 600, 1200, 1200, kInch, 1}, true, false, true, false, 72, 98, 828, false, false,
     Copy, 1},
    // Fax pages under -f: converted as without it.
    {"NormalFaxPageDoubled", {1728, 1100, 204, 98, kInch, 1}, true, false, false, false, 1728, 2200, 0, false, false,
     Double, 1},
    {"SuperfineB4UnderC", {2048, 9, 204, 392, kInch, 1}, true, true, false, false, 2048, 3, 0, false, false, Quarter, 1},
    {"FineA3Copied", {2432, 10, 204, 196, kInch, 1}, true, false, false, false, 2432, 10, 0, false, false, Copy, 1},
    {"FineInCentimetres", {1728, 10, 80, 77, kCm, 1}, true, false, false, false, 1728, 10, 0, false, false, Copy, 1},
    // Without -f nothing is fitted.
    {"A4At300DpiWithoutFit", {2480, 3508, 300, 300, kInch, 1}, false, false, false, false, 2480, 3508, 0, false, false,
     Copy, 1},
    // Orientation first; the rest is judged on the upright page.
    {"StoredTurnedA4UprightUnderFit", {3508, 2480, 300, 300, kInch, 6}, true, false, true, false, 1686, 2292, 21, false,
     false, Copy, 6},
    // Stored rows run down the page: the stored x resolution is the upright y.
    {"StoredTurnedResolutionsSwap", {3508, 2480, 200, 300, kInch, 5}, true, false, true, false, 1686, 3438, 21, false,
     false, Copy, 5},
    {"StoredTurnedFaxPageConverted", {1100, 1728, 98, 204, kInch, 8}, true, false, false, false, 1728, 2200, 0, false,
     false, Double, 8},
    {"StoredTurnedKeptWithoutFit", {3508, 2480, 300, 300, kInch, 7}, false, false, false, false, 3508, 2480, 0, false,
     false, Copy, 1},
    {"UpsideDownWithoutFit", {1728, 10, 204, 196, kInch, 3}, false, false, false, false, 1728, 10, 0, false, false, Copy,
     3},
    {"MirroredUnderC", {1728, 10, 204, 196, kInch, 2}, false, true, false, false, 1728, 5, 0, false, false,
     ConversionMode::Halve, 2},
    {"OrientationOutOfRangeIgnored", {1728, 10, 204, 196, kInch, 9}, true, false, false, false, 1728, 10, 0, false, false,
     Copy, 1},
    {"OrientationZeroIgnored", {1728, 10, 204, 196, kInch, 0}, true, false, false, false, 1728, 10, 0, false, false, Copy,
     1},
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, PageBecomesWhatItsGeometrySays) {
  const PlanCase& c = GetParam();
  initRunState();
  const PagePlan plan = planPage(c.page, c.fit, c.compress, Paper::Any, false);
  EXPECT_FALSE(plan.turnRight);
  // -r changes the direction of a turn, and nothing else.
  const PagePlan right = planPage(c.page, c.fit, c.compress, Paper::Any, true);
  EXPECT_EQ(right.turnRight, c.turned);
  EXPECT_EQ(right.turn, plan.turn);
  EXPECT_EQ(right.outRows, plan.outRows);
  EXPECT_EQ(right.scale.outWidth, plan.scale.outWidth);
  EXPECT_EQ(right.scale.left, plan.scale.left);
  EXPECT_EQ(plan.fit, c.fitted);
  EXPECT_EQ(plan.orientation, c.orientation);
  EXPECT_EQ(plan.outRows, c.outRows);
  EXPECT_EQ(plan.leftOnItsSide, !c.fit && c.page.orientation >= 5 && c.page.orientation <= 8);
  EXPECT_EQ(needsWholePage(plan), c.fitted || c.orientation != 1);
  if (!c.fitted) {
    EXPECT_EQ(plan.outWidth, c.imageWidth);
    EXPECT_EQ(plan.mode, c.mode);
    return;
  }
  EXPECT_EQ(plan.outWidth, kFitWidth);
  EXPECT_EQ(plan.turn, c.turned);
  EXPECT_EQ(plan.trim, c.trim);
  EXPECT_EQ(plan.resolutionAssumed, c.assumed);
  const ScaleSpec& s = plan.scale;
  EXPECT_EQ(s.outWidth, c.imageWidth);
  EXPECT_EQ(s.outRows, c.outRows);
  EXPECT_EQ(s.left, c.left);
  EXPECT_EQ(s.pageWidth, kFitWidth);
  // The source is the upright page, turned when the plan says so.
  EXPECT_EQ(s.inWidth, c.turned ? plan.rows : plan.width);
  EXPECT_EQ(s.inRows, c.turned ? plan.width : plan.rows);
  if (c.trim) {
    // Should the margins hold ink: the whole page, scaled to the fax width.
    EXPECT_EQ(plan.scaleToFit.outWidth, kFitWidth);
    EXPECT_EQ(plan.scaleToFit.left, 0);
    EXPECT_EQ(plan.scaleToFit.outRows,
              static_cast<uint32_t>(std::lround(double(c.outRows) * kFitWidth / c.imageWidth)));
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A paper (-P): under -f a page longer than it is shrunk, both ways alike,
// to its length and centred; a shorter one is placed as on no paper; a fax
// page is kept only when it is as wide as the paper and no longer. Without
// -f nothing changes, and a fax page that runs over is marked. A4 is 2292
// rows at 196 lpi and 1146 at 98, Letter 2156 and 1078, Legal 2744 and
// 1372; the shrink is the paper's rows over the page's true rows, or the fax
// width over its true width when that is less.
struct PaperCase {
  const char* name;
  PageGeometry page;
  bool fit;
  bool compress;
  Paper paper;
  // Expected.
  bool fitted;
  bool turned;
  uint32_t imageWidth;  // fitted: the page's width on the fax page; else the output width
  uint64_t outRows;
  int32_t left;
  bool trim;
  double shrink;  // to fit the paper's length; 1: not shrunk for it
  bool longerThanPaper;
};

constexpr auto A4 = Paper::A4;
constexpr auto Letter = Paper::Letter;
constexpr auto Legal = Paper::Legal;

const PaperCase kPaperCases[] = {
    // 2744 true rows, 1686 across: 2292 / 2744.
    {"LongPageShrunkToA4", {2480, 4200, 300, 300, kInch, 1}, true, false, A4, true, false, 1408, 2292, 160, false,
     0.835277, false},
    {"LongPageShrunkToA4UnderC", {2480, 4200, 300, 300, kInch, 1}, true, true, A4, true, false, 1408, 1146, 160,
     false, 0.835277, false},
    {"LandscapeTurnedThenShrunk", {4200, 2480, 300, 300, kInch, 1}, true, false, A4, true, true, 1408, 2292, 160,
     false, 0.835277, false},
    // 2291.8 rows: A4 itself fits, and is not padded.
    {"A4PageOnA4AsItIs", {2480, 3508, 300, 300, kInch, 1}, true, false, A4, true, false, 1686, 2292, 21, false, 1,
     false},
    {"ShortPageNotPadded", {1600, 1000, 204, 196, kInch, 1}, true, false, Legal, true, false, 1600, 1000, 64, false, 1,
     false},
    // Letter's margins trimmed as on no paper: it fits A4's length.
    {"LetterPageOnA4Trimmed", {2550, 3300, 300, 300, kInch, 1}, true, false, A4, true, false, 1734, 2156, -3, true, 1,
     false},
    // Legal on Letter: 2744 rows to 2156, never trimmed (1734 x 0.7857).
    {"LegalPageOnLetterShrunk", {2550, 4200, 300, 300, kInch, 1}, true, false, Letter, true, false, 1362, 2156, 183,
     false, 0.785714, false},
    // Wider and longer: the length decides (2292 / 4900 < 1728 / 3060).
    {"WideLongPageShrunkByItsLength", {3000, 5000, 200, 200, kInch, 1}, true, false, A4, true, false, 1431, 2292, 148,
     false, 0.467755, false},
    // Wider but short: scaled to the fax width, as on no paper.
    {"WideShortPageScaledToWidth", {2000, 2000, 200, 200, kInch, 1}, true, false, A4, true, false, 1728, 1660, 0,
     false, 1, false},
    // Fax pages under -f: kept while they fit the paper.
    {"NormalFaxPageFitsA4", {1728, 1100, 204, 98, kInch, 1}, true, false, A4, false, false, 1728, 2200, 0, false, 1,
     false},
    {"NormalFaxPageShrunkToLetter", {1728, 1100, 204, 98, kInch, 1}, true, false, Letter, true, false, 1693, 2156, 17,
     false, 0.98, false},
    {"FineFaxPageShrunkToA4", {1728, 2900, 204, 196, kInch, 1}, true, false, A4, true, false, 1366, 2292, 181, false,
     0.790345, false},
    // B4 and A3 are wider than any paper: brought to 1728.
    {"B4FaxPageBroughtTo1728", {2048, 2100, 204, 196, kInch, 1}, true, false, A4, true, false, 1728, 1772, 0, false, 1,
     false},
    {"A3FaxPageBroughtTo1728UnderC", {2432, 1500, 204, 98, kInch, 1}, true, true, Legal, true, false, 1728, 1066, 0,
     false, 1, false},
    // 2800 rows at 1728 / 2048 are 2363: shrunk to 2292 / 2800 instead.
    {"LongB4FaxPageShrunkToA4", {2048, 2800, 204, 196, kInch, 1}, true, false, A4, true, false, 1676, 2292, 26, false,
     0.818571, false},
    // Without -f: as on no paper; a fax page longer than the paper marked.
    {"FaxPageLongerThanA4WithoutFit", {1728, 2900, 204, 196, kInch, 1}, false, false, A4, false, false, 1728, 2900, 0,
     false, 1, true},
    {"DoubledPageLongerThanLetterWithoutFit", {1728, 1100, 204, 98, kInch, 1}, false, false, Letter, false, false,
     1728, 2200, 0, false, 1, true},
    {"B4FaxPageLongerThanA4WithoutFit", {2048, 3000, 204, 196, kInch, 1}, false, false, A4, false, false, 2048, 3000,
     0, false, 1, true},
    {"HalvedPageFitsA4WithoutFit", {1728, 2200, 204, 196, kInch, 1}, false, true, A4, false, false, 1728, 1100, 0,
     false, 1, false},
    // Not a fax page: its own note says so, not this one.
    {"NotAFaxPageWithoutFitNotMarked", {2480, 4200, 300, 300, kInch, 1}, false, false, A4, false, false, 2480, 4200, 0,
     false, 1, false},
};

void PrintTo(const PaperCase& c, std::ostream* os) { *os << c.name; }

class PaperPlanTest : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperPlanTest, PageFitsThePaperWhole) {
  const PaperCase& c = GetParam();
  initRunState();
  const PagePlan plan = planPage(c.page, c.fit, c.compress, c.paper, false);
  EXPECT_EQ(plan.fit, c.fitted);
  EXPECT_EQ(plan.outRows, c.outRows);
  EXPECT_EQ(plan.longerThanPaper, c.longerThanPaper);
  EXPECT_LE(plan.outRows, c.fit ? paperRows(c.paper, c.compress ? 98 : 196) : UINT64_MAX);
  if (!c.fitted) {
    EXPECT_EQ(plan.outWidth, c.imageWidth);
    return;
  }
  const ScaleSpec& s = plan.scale;
  EXPECT_EQ(plan.turn, c.turned);
  EXPECT_EQ(plan.trim, c.trim);
  EXPECT_EQ(s.outWidth, c.imageWidth);
  EXPECT_EQ(s.outRows, c.outRows);
  EXPECT_EQ(s.left, c.left);
  EXPECT_EQ(plan.outWidth, kFitWidth);
  // What -v says: a scaling to the fax width alone is no shrink to the paper.
  EXPECT_NEAR(plan.shrink, c.shrink, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Papers, PaperPlanTest, ::testing::ValuesIn(kPaperCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(PaperRowsTest, AreThePaperLengthAtTheFaxResolutions) {
  const struct {
    Paper paper;
    uint64_t fine;
    uint64_t normal;
  } kPapers[] = {{Paper::A4, 2292, 1146}, {Paper::Letter, 2156, 1078}, {Paper::Legal, 2744, 1372}, {Paper::Any, 0, 0}};
  for (const auto& p : kPapers) {
    SCOPED_TRACE(paperName(p.paper));
    EXPECT_EQ(paperRows(p.paper, 196), p.fine);
    EXPECT_EQ(paperRows(p.paper, 98), p.normal);
  }
}

}  // namespace
