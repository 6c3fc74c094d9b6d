#include "finefax.h"

#include <gtest/gtest.h>

#include "page_read_fixture.h"
#include "tiff_fixture.h"

namespace {

class ReadPageTest : public PageReadTest {};

// The conversion modes follow.

struct ModeCase {
  const char* name;
  float yResolution;  // 0: no field
  bool compress;
  uint16_t photometric;
  uint32_t inRows;
  // Output row o is the OR of these input rows, each in WhiteIsZero form.
  std::vector<std::vector<uint32_t>> sources;
  uint32_t width = 24;
};

const ModeCase kModeCases[] = {
    {"NormalDoubled", 98.0f, false, PHOTOMETRIC_MINISWHITE, 3, {{0}, {0}, {1}, {1}, {2}, {2}}},
    {"FineHalvedUnderC", 196.0f, true, PHOTOMETRIC_MINISWHITE, 4, {{0, 1}, {2, 3}}},
    {"OddFineHalvedKeepsLastRow", 196.0f, true, PHOTOMETRIC_MINISWHITE, 5, {{0, 1}, {2, 3}, {4}}},
    {"SingleRowHalved", 196.0f, true, PHOTOMETRIC_MINISWHITE, 1, {{0}}},
    {"FineCopied", 196.0f, false, PHOTOMETRIC_MINISWHITE, 3, {{0}, {1}, {2}}},
    {"NormalKeptUnderC", 98.0f, true, PHOTOMETRIC_MINISWHITE, 3, {{0}, {1}, {2}}},
    {"NearFineNotDoubled", 195.58f, false, PHOTOMETRIC_MINISWHITE, 3, {{0}, {1}, {2}}},
    {"TwoHundredHalvedUnderC", 200.0f, true, PHOTOMETRIC_MINISWHITE, 3, {{0, 1}, {2}}},
    {"ThreeHundredCopiedUnderC", 300.0f, true, PHOTOMETRIC_MINISWHITE, 3, {{0}, {1}, {2}}},
    {"SuperfineHalved", 392.0f, false, PHOTOMETRIC_MINISWHITE, 5, {{0, 1}, {2, 3}, {4}}, 1728},
    {"SuperfineMergedByFourUnderC", 391.0f, true, PHOTOMETRIC_MINISWHITE, 9, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8}},
     2048},
    // A short last group of two is merged with white, not with stale rows.
    {"SuperfineShortGroupUnderC", 392.0f, true, PHOTOMETRIC_MINISWHITE, 6, {{0, 1, 2, 3}, {4, 5}}, 2432},
    {"BlackIsZeroSuperfineUnderC", 392.0f, true, PHOTOMETRIC_MINISBLACK, 6, {{0, 1, 2, 3}, {4, 5}}, 1728},
    // 400 dpi at a width no fax machine has: a scan, copied.
    {"FourHundredScanCopied", 400.0f, false, PHOTOMETRIC_MINISWHITE, 3, {{0}, {1}, {2}}, 3400},
    {"NoResolutionCopied", 0.0f, false, PHOTOMETRIC_MINISWHITE, 3, {{0}, {1}, {2}}},
    {"BlackIsZeroDoubled", 98.0f, false, PHOTOMETRIC_MINISBLACK, 2, {{0}, {0}, {1}, {1}}},
    {"BlackIsZeroHalved", 196.0f, true, PHOTOMETRIC_MINISBLACK, 4, {{0, 1}, {2, 3}}},
    // The missing partner of an odd last row must not turn the row black.
    {"BlackIsZeroOddHalved", 196.0f, true, PHOTOMETRIC_MINISBLACK, 3, {{0, 1}, {2}}},
    {"BlackIsZeroCopied", 196.0f, false, PHOTOMETRIC_MINISBLACK, 2, {{0}, {1}}},
    // A page without Photometric is taken as WhiteIsZero.
    {"NoPhotometricNotInverted", 98.0f, false, kNoPhotometric, 2, {{0}, {0}, {1}, {1}}},
    // A palette page whose entry 0 is white is decoded as it stands.
    {"PaletteDoubledNotInverted", 98.0f, false, PHOTOMETRIC_PALETTE, 2, {{0}, {0}, {1}, {1}}},
};

class ModeTest : public ReadPageTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, OutputRowsComeFromTheRightInputRows) {
  const ModeCase& c = GetParam();
  runOptions.compressMode = c.compress;
  PageSpec inputPage;
  inputPage.width = c.width;
  inputPage.rows = c.inRows;
  inputPage.yResolution = c.yResolution;
  inputPage.photometric = c.photometric;
  PageResult result;
  TiffBuffer page = convert({inputPage}, 0, &result);
  ASSERT_EQ(result, PageResult::Converted);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(record.outLines, c.sources.size());

  Rows in = specRows(inputPage);
  if (c.photometric == PHOTOMETRIC_MINISBLACK) {
    for (Row& row : in) row = invertRow(row);
  }
  const Rows out = pageRows(page);
  for (size_t o = 0; o < c.sources.size(); ++o) {
    Row expected(in[0].size(), 0);
    for (uint32_t r : c.sources[o]) expected = orRows(expected, in[r]);
    EXPECT_EQ(out[o], expected) << "output row " << o;
  }
  EXPECT_FALSE(runState.lossSeen());
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Palette pages follow: the darker colour-map entry prints black.

struct PaletteCase {
  const char* name;
  std::vector<std::array<uint16_t, 3>> colorMap;  // entries 0 and 1
  bool inverted;
};

const PaletteCase kPaletteCases[] = {
    {"WhiteFirstKept", {{0xffff, 0xffff, 0xffff}, {0, 0, 0}}, false},
    // The usual order of a scan stored as palette: kept as it was, a page
    // would come out nearly all black.
    {"BlackFirstInverted", {{0, 0, 0}, {0xffff, 0xffff, 0xffff}}, true},
    {"DarkGreyFirstInverted", {{0x4000, 0x4000, 0x4000}, {0xc000, 0xc000, 0xc000}}, true},
    // By luminance, not by the sum of the channels: pure blue (sum 65535,
    // luminance 0.114) is darker than a grey of 30000 (sum 90000, 0.458)
    // and than pure green (0.587), which has the same sum.
    {"BlueFirstDarkerThanGrey", {{0, 0, 0xffff}, {30000, 30000, 30000}}, true},
    {"BlueFirstDarkerThanGreen", {{0, 0, 0xffff}, {0, 0xffff, 0}}, true},
    {"GreenFirstLighterThanRed", {{0, 0xffff, 0}, {0xffff, 0, 0}}, false},
    // Equal luminance: nothing to say which is black, the page is kept.
    {"EqualEntriesKept", {{0x8000, 0x8000, 0x8000}, {0x8000, 0x8000, 0x8000}}, false},
};

class PaletteTest : public ReadPageTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(PaletteTest, InvertedExactlyWhenEntryZeroIsDarker) {
  const PaletteCase& c = GetParam();
  PageSpec inputPage;
  inputPage.width = 24;
  inputPage.rows = 3;
  inputPage.yResolution = 98.0f;
  inputPage.photometric = PHOTOMETRIC_PALETTE;
  inputPage.colorMap = c.colorMap;
  PageResult result;
  TiffBuffer page = convert({inputPage}, 0, &result);
  ASSERT_EQ(result, PageResult::Converted);
  const Rows in = specRows(inputPage);
  const Rows out = pageRows(page);
  ASSERT_EQ(out.size(), 6u);
  for (size_t o = 0; o < out.size(); ++o) {
    EXPECT_EQ(out[o], c.inverted ? invertRow(in[o / 2]) : in[o / 2]) << "output row " << o;
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, PaletteTest, ::testing::ValuesIn(kPaletteCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Row geometry follows.

struct WidthCase {
  uint32_t width;
  uint32_t bytesPerRow;
};

class WidthTest : public ReadPageTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(WidthTest, RowIsPackedAndKeepsItsLastByteAsDecoded) {
  PageSpec inputPage;
  inputPage.width = GetParam().width;
  inputPage.rows = 2;
  inputPage.yResolution = 196.0f;
  PageResult result;
  TiffBuffer page = convert({inputPage}, 0, &result);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(record.bytesPerRow, GetParam().bytesPerRow);
  EXPECT_EQ(uint64_t{record.bytesPerRow} * record.outLines, 2u * GetParam().bytesPerRow);
  // Uncompressed rows decode with their padding bits, and the page keeps them.
  EXPECT_EQ(pageRows(page), specRows(inputPage));
}

INSTANTIATE_TEST_SUITE_P(Widths, WidthTest,
                         ::testing::Values(WidthCase{1, 1}, WidthCase{8, 1}, WidthCase{800, 100},
                                           WidthCase{801, 101}, WidthCase{1728, 216}),
                         [](const auto& paramInfo) { return "Width" + std::to_string(paramInfo.param.width); });

// Fields carried between pages follow.

TEST_F(ReadPageTest, TextsOutliveTheNextPageSelection) {
  PageSpec first;
  first.dateTime = "2026:01:02 03:04:05";
  first.description = "first page";
  PageSpec second;  // no texts: keeps the first page's
  PageSpec third;
  third.description = "third page";
  const std::vector<PageSpec> pages{first, second, third};
  PageResult result;
  ASSERT_NE(convert(pages, 0, &result), nullptr);
  ASSERT_NE(read(1, &result), nullptr);
  EXPECT_EQ(record.dateTime, "2026:01:02 03:04:05");
  EXPECT_EQ(record.imageDescription, "first page");
  ASSERT_NE(read(2, &result), nullptr);
  EXPECT_EQ(record.dateTime, "2026:01:02 03:04:05");
  EXPECT_EQ(record.imageDescription, "third page");
}

TEST_F(ReadPageTest, TextsStartEmpty) {
  PageResult result;
  ASSERT_NE(convert({PageSpec{}}, 0, &result), nullptr);
  EXPECT_EQ(record.dateTime, "");
  EXPECT_EQ(record.imageDescription, "");
}

struct ResolutionCase {
  const char* name;
  bool compress;
  std::vector<float> inputs;    // YResolution of each page
  std::vector<float> declared;  // YResolution each page is written with
};

const ResolutionCase kResolutionCases[] = {
    {"WithoutCAlwaysFine", false, {98.0f, 196.0f, 200.0f, 0.0f, 300.0f}, {196.0f, 196.0f, 196.0f, 196.0f, 196.0f}},
    {"NormalKeptUnderCIsNotDeclaredFine", true, {98.0f, 300.0f}, {98.0f, 196.0f}},
    {"HalvedPageLowersTheRestOfTheRun", true, {196.0f, 98.0f, 300.0f, 0.0f}, {98.0f, 98.0f, 98.0f, 98.0f}},
};

class ResolutionTest : public ReadPageTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(ResolutionTest, EachPageIsDeclaredAtItsResolution) {
  const ResolutionCase& c = GetParam();
  runOptions.compressMode = c.compress;
  std::vector<PageSpec> pages;
  for (float y : c.inputs) {
    PageSpec inputPage;
    inputPage.yResolution = y;
    pages.push_back(inputPage);
  }
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), pages));
  open(dir.path("in.tif"));
  for (uint32_t i = 0; i < pages.size(); ++i) {
    PageResult result;
    ASSERT_NE(read(i, &result), nullptr);
    EXPECT_EQ(record.pageYResolution, c.declared[i]) << "page " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ResolutionTest, ::testing::ValuesIn(kResolutionCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Every vertical resolution a fax page is found with lands at its true
// height: a 5-row page (odd, so short merge groups show) at fax width 1728
// unless given, in both directions.

struct ClassCase {
  const char* name;
  float yResolution;  // 0: no field
  uint16_t unit;
  uint32_t width;
  ResolutionClass expected;
  uint32_t rowsFine;    // without -c, declared 196
  uint32_t rowsNormal;  // with -c, declared 98 (196 for a page of no class)
};

constexpr ResolutionClass kN = ResolutionClass::Normal;
constexpr ResolutionClass kF = ResolutionClass::Fine;
constexpr ResolutionClass kS = ResolutionClass::Superfine;
constexpr ResolutionClass kO = ResolutionClass::Other;

const ClassCase kClassCases[] = {
    {"PerCm38_5", 38.5f, RESUNIT_CENTIMETER, 1728, kN, 10, 5},
    {"PerCm77", 77.0f, RESUNIT_CENTIMETER, 1728, kF, 5, 3},
    {"PerCm154", 154.0f, RESUNIT_CENTIMETER, 1728, kS, 3, 2},
    {"PerCm98IsExactlyNormal", 98.0f, RESUNIT_CENTIMETER, 1728, kN, 10, 5},
    {"PerCm196IsExactlyFine", 196.0f, RESUNIT_CENTIMETER, 1728, kF, 5, 3},
    {"Lpi100", 100.0f, RESUNIT_INCH, 1728, kN, 10, 5},
    {"Lpi97_79", 97.79f, RESUNIT_INCH, 1728, kN, 10, 5},
    {"Lpi195_58", 195.58f, RESUNIT_INCH, 1728, kF, 5, 3},
    {"Lpi200", 200.0f, RESUNIT_INCH, 1728, kF, 5, 3},
    {"Lpi391", 391.0f, RESUNIT_INCH, 1728, kS, 3, 2},
    {"Lpi392", 392.0f, RESUNIT_INCH, 2048, kS, 3, 2},
    {"Lpi400", 400.0f, RESUNIT_INCH, 2432, kS, 3, 2},
    {"Lpi400ScanWidth", 400.0f, RESUNIT_INCH, 3400, kO, 5, 5},
    {"Lpi300", 300.0f, RESUNIT_INCH, 1728, kO, 5, 5},
    {"Lpi72", 72.0f, RESUNIT_INCH, 1728, kO, 5, 5},
    {"NoResolution", 0.0f, RESUNIT_INCH, 1728, kO, 5, 5},
    // Just outside 3%: not a fax resolution.
    {"Lpi94_9", 94.9f, RESUNIT_INCH, 1728, kO, 5, 5},
    {"Lpi101_1", 101.1f, RESUNIT_INCH, 1728, kO, 5, 5},
    {"Lpi202", 202.0f, RESUNIT_INCH, 1728, kO, 5, 5},
};

class ClassTest : public ReadPageTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassTest, PageLandsAtItsTrueHeight) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(classifyResolution(c.yResolution, c.unit, c.width), c.expected);
  PageSpec inputPage;
  inputPage.width = c.width;
  inputPage.rows = 5;
  inputPage.yResolution = c.yResolution;
  inputPage.resolutionUnit = c.unit;
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "with -c" : "without -c");
    initRunState();
    runOptions.compressMode = compress;
    PageResult result;
    TiffBuffer page = convert({inputPage}, 0, &result);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(record.resolutionClass, c.expected);
    EXPECT_EQ(record.outLines, compress ? c.rowsNormal : c.rowsFine);
    const float declared = !compress ? 196.0f : c.expected == kO ? 196.0f : 98.0f;
    EXPECT_EQ(record.pageYResolution, declared);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, ClassTest, ::testing::ValuesIn(kClassCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Pages that are refused or missing follow.

struct RefusedCase {
  const char* name;
  uint16_t bitsPerSample;
  uint16_t samplesPerPixel;
  uint16_t photometric;
  bool tiled;
};

const RefusedCase kRefusedCases[] = {
    {"Grey8", 8, 1, PHOTOMETRIC_MINISBLACK, false},
    {"Rgb", 8, 3, PHOTOMETRIC_RGB, false},
    {"Grey2", 2, 1, PHOTOMETRIC_MINISBLACK, false},
    {"Grey16", 16, 1, PHOTOMETRIC_MINISBLACK, false},
    {"TiledGrey", 8, 1, PHOTOMETRIC_MINISBLACK, true},
};

class RefusedTest : public ReadPageTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, PageIsRefusedAndTheNextStillConverts) {
  const RefusedCase& c = GetParam();
  PageSpec bad;
  bad.width = 32;
  bad.rows = 32;
  bad.bitsPerSample = c.bitsPerSample;
  bad.samplesPerPixel = c.samplesPerPixel;
  bad.photometric = c.photometric;
  bad.tiled = c.tiled;
  bad.dateTime = "refused page";
  PageSpec good;
  PageResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(convert({bad, good}, 0, &result), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PageResult::Refused);
  EXPECT_TRUE(runState.lossSeen());
  EXPECT_NE(err.find("finefax: " + dir.path("in.tif") + ": page 1: "), std::string::npos) << err;
  EXPECT_NE(err.find("page not converted"), std::string::npos) << err;

  EXPECT_NE(read(1, &result), nullptr);
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_EQ(record.dateTime, "") << "a refused page's text is not carried over";
}

INSTANTIATE_TEST_SUITE_P(Refused, RefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A few bytes may declare any geometry: pages over the limits are refused
// before anything is allocated for them, whatever their data.

struct HugeCase {
  const char* name;
  uint32_t width;
  uint32_t length;
  float yResolution;
  bool compress;
  const char* refusal;
};

const HugeCase kHugeCases[] = {
    {"WiderThan65536", 65537, 1, 196.0f, false, "page too large (65537x1)"},
    {"Width2To20", 1048576, 16384, 196.0f, false, "page too large (1048576x16384)"},
    {"Width2To32Minus1", 0xffffffff, 1, 196.0f, false, "page too large (4294967295x1)"},
    // 8192-byte rows: 32768 of them are the 256 MiB limit.
    {"CopiedOneRowOver", 65536, 32769, 196.0f, false, "page too large (65536x32769)"},
    {"DoubledOneRowOver", 65536, 16385, 98.0f, false, "page too large (65536x16385)"},
    {"LengthMax", 1728, 0xffffffff, 98.0f, false, "page too large (1728x4294967295)"},
    // Within the size limits, but a few bytes cannot hold so large a page.
    {"HalvedAtTheLimitFromAFewBytes", 65536, 65536, 196.0f, true, "page too large (65536x65536) for its "},
    {"ThirtyTwoMiBFromAFewBytes", 65536, 4096, 196.0f, false, "page too large (65536x4096) for its "},
};

class HugeTest : public ReadPageTest, public ::testing::WithParamInterface<HugeCase> {};

TEST_P(HugeTest, IsRefused) {
  const HugeCase& c = GetParam();
  PageSpec inputPage;
  inputPage.width = 1728;
  inputPage.rows = 2;
  inputPage.yResolution = c.yResolution;
  inputPage.compression = COMPRESSION_CCITTFAX3;
  const std::string path = dir.path("huge.tif");
  ASSERT_TRUE(writeTiff(path, {inputPage}));
  std::string bytes = readFile(path);
  setTag(&bytes, 0, TIFFTAG_IMAGEWIDTH, c.width);
  setTag(&bytes, 0, TIFFTAG_IMAGELENGTH, c.length);
  setTag(&bytes, 0, TIFFTAG_ROWSPERSTRIP, c.length);
  writeFile(path, bytes);
  runOptions.compressMode = c.compress;
  open(path);

  PageResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read(0, &result), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PageResult::Refused);
  EXPECT_TRUE(runState.lossSeen());
  EXPECT_NE(err.find(std::string("page 1: ") + c.refusal), std::string::npos) << err;
  EXPECT_NE(err.find("; page not converted\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Huge, HugeTest, ::testing::ValuesIn(kHugeCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ReadPageTest, PagePastTheEndIsNotSelectedAndLeavesStateAlone) {
  PageSpec inputPage;
  inputPage.width = 40;
  PageResult result;
  inputPage.description = "first page";
  ASSERT_NE(convert({inputPage}, 0, &result), nullptr);
  EXPECT_EQ(record.imageWidth, 40u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read(1, &result), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PageResult::NotSelected);
  // What the pages read so far carry on is as it was.
  EXPECT_EQ(context.pagesSeen, 1u);
  EXPECT_EQ(context.imageDescription, "first page");
  EXPECT_FALSE(runState.lossSeen());
}

// Rows that do not decode follow. A strip that lies beyond the end of the
// file fails each of its rows; what stands in for them must be the last good
// row, or white before any.

struct CutCase {
  const char* name;
  uint16_t photometric;
  uint32_t lostStrip;  // of the two 3-row strips
  std::vector<uint32_t> sourceRow;  // per output row; UINT32_MAX: white
};

const CutCase kCutCases[] = {
    {"LastRowsRepeatTheLastGoodRow", PHOTOMETRIC_MINISWHITE, 1, {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}},
    {"BlackIsZeroLastRowsRepeat", PHOTOMETRIC_MINISBLACK, 1, {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}},
    {"LostFirstRowsAreWhite", PHOTOMETRIC_MINISWHITE, 0, {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 3, 3, 4, 4, 5, 5}},
    {"BlackIsZeroLostFirstRowsAreWhite", PHOTOMETRIC_MINISBLACK, 0, {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 3, 3, 4, 4, 5, 5}},
};

class CutTest : public ReadPageTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, LostRowsAreStandInsNotGarbage) {
  const CutCase& c = GetParam();
  PageSpec inputPage;
  inputPage.width = 16;
  inputPage.rows = 6;
  inputPage.photometric = c.photometric;
  inputPage.rowsPerStrip = 3;
  const std::string path = dir.path("cut.tif");
  ASSERT_TRUE(writeTiff(path, {inputPage}));
  std::string bytes = readFile(path);
  const uint32_t offsets = valuesAt(bytes, 0, TIFFTAG_STRIPOFFSETS);
  ASSERT_NE(offsets, 0u);
  patch32(&bytes, offsets + 4 * c.lostStrip, static_cast<uint32_t>(bytes.size()) + 100);
  writeFile(path, bytes);
  open(path);

  PageResult result;
  testing::internal::CaptureStderr();
  TiffBuffer page = read(0, &result);
  // The loss is said once the page is written.
  reportWrittenPage(record);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(record.tally.lost, 3u);
  EXPECT_EQ(record.tally.damaged, 0u);
  EXPECT_TRUE(runState.lossSeen());
  EXPECT_NE(err.find("page 1: 3 of 6 rows could not be decoded"), std::string::npos) << err;
  Rows in = specRows(inputPage);
  if (c.photometric == PHOTOMETRIC_MINISBLACK) {
    for (Row& row : in) row = invertRow(row);
  }
  const Rows out = pageRows(page);
  ASSERT_EQ(out.size(), c.sourceRow.size());
  for (size_t o = 0; o < out.size(); ++o) {
    EXPECT_EQ(out[o], c.sourceRow[o] == UINT32_MAX ? Row(2, 0) : in[c.sourceRow[o]]) << "output row " << o;
  }
}

INSTANTIATE_TEST_SUITE_P(Cut, CutTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Every compression libtiff writes here decodes to the same page.

struct CompressionCase {
  const char* name;
  uint16_t compression;
  uint32_t group3Options;
  uint16_t fillOrder;
};

const CompressionCase kCompressionCases[] = {
    {"None", COMPRESSION_NONE, 0, FILLORDER_MSB2LSB},
    {"Group3OneD", COMPRESSION_CCITTFAX3, 0, FILLORDER_MSB2LSB},
    {"Group3TwoDFillOrder2", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FILLORDER_LSB2MSB},
    {"Group3EolPadded", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB},
    {"Group4", COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB},
    {"ModifiedHuffman", COMPRESSION_CCITTRLE, 0, FILLORDER_MSB2LSB},
    {"Lzw", COMPRESSION_LZW, 0, FILLORDER_MSB2LSB},
    {"PackBits", COMPRESSION_PACKBITS, 0, FILLORDER_MSB2LSB},
    {"Deflate", COMPRESSION_ADOBE_DEFLATE, 0, FILLORDER_MSB2LSB},
    // libtiff reverses a FillOrder 2 strip's bits before inflating it: the
    // check that inflates it again must too, or every row is "damaged".
    {"DeflateFillOrder2", COMPRESSION_ADOBE_DEFLATE, 0, FILLORDER_LSB2MSB},
    // Checked to their stream's end in the same way, bits reversed alike.
    {"Zstd", COMPRESSION_ZSTD, 0, FILLORDER_MSB2LSB},
    {"ZstdFillOrder2", COMPRESSION_ZSTD, 0, FILLORDER_LSB2MSB},
    {"Lzma", COMPRESSION_LZMA, 0, FILLORDER_MSB2LSB},
    {"LzmaFillOrder2", COMPRESSION_LZMA, 0, FILLORDER_LSB2MSB},
    // Decoded a whole strip at a time (libtiff has no JBIG rows).
    {"Jbig", COMPRESSION_JBIG, 0, FILLORDER_MSB2LSB},
    {"JbigFillOrder2", COMPRESSION_JBIG, 0, FILLORDER_LSB2MSB},
};

class CompressionTest : public ReadPageTest, public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(CompressionTest, PageDecodesToTheSameRows) {
  const CompressionCase& c = GetParam();
  if (!TIFFIsCODECConfigured(c.compression)) GTEST_SKIP() << "libtiff is built without this codec";
  PageSpec inputPage;
  inputPage.width = 801;
  inputPage.rows = 5;
  inputPage.yResolution = 196.0f;
  inputPage.compression = c.compression;
  inputPage.group3Options = c.group3Options;
  inputPage.fillOrder = c.fillOrder;
  PageResult result;
  TiffBuffer page = convert({inputPage}, 0, &result);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(maskPadding(pageRows(page), 801), maskPadding(specRows(inputPage), 801));
  EXPECT_FALSE(runState.lossSeen());
  EXPECT_EQ(record.tally.damaged, 0u);
  EXPECT_EQ(record.tally.lost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Compressions, CompressionTest, ::testing::ValuesIn(kCompressionCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
