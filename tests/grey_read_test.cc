// Pages that are not bilevel strips: every sample form made the same grey,
// the two-level rule, tiled pages, and the forms and pages refused.
#include "image/grey.h"
#include "image/grey_rows.h"
#include "pages/read_grey.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include "finefax.h"
#include "loop_forms.h"
#include "page_read_fixture.h"
#include "tiff_fixture.h"

namespace {

// Samples to grey, without TIFF, follow.

struct GreyRowCase {
  const char* name;
  SampleColour colour;
  uint16_t bits;
  uint16_t samples;
  bool whiteIsZero;
  AlphaKind alpha;
  bool planar;
  std::vector<Row> planes;   // one row, or one per sample when planar
  uint32_t width;
  Row expected;
};

Row words(std::initializer_list<uint16_t> values) {  // 16-bit samples as libtiff hands them over
  Row row(values.size() * 2);
  std::memcpy(row.data(), values.begin(), row.size());
  return row;
}

const AlphaKind kNone = AlphaKind::None;

const GreyRowCase kGreyRowCases[] = {
    {"Grey8", SampleColour::Grey, 8, 1, false, kNone, false, {{0, 85, 255}}, 3, {0, 85, 255}},
    {"Grey8WhiteIsZero", SampleColour::Grey, 8, 1, true, kNone, false, {{0, 85, 255}}, 3, {255, 170, 0}},
    {"Grey16", SampleColour::Grey, 16, 1, false, kNone, false, {words({0, 85 * 257, 65535, 32767})}, 4,
     {0, 85, 255, 127}},
    {"Grey4", SampleColour::Grey, 4, 1, false, kNone, false, {{0x0f, 0x5a}}, 4, {0, 255, 85, 170}},
    {"Grey2", SampleColour::Grey, 2, 1, false, kNone, false, {{0x1b}}, 4, {0, 85, 170, 255}},
    {"Grey1WhiteIsZero", SampleColour::Grey, 1, 1, true, kNone, false, {{0xa0}}, 3, {0, 255, 0}},
    {"Rgb8", SampleColour::Rgb, 8, 3, false, kNone, false, {{85, 85, 85, 255, 0, 0, 0, 0, 255}}, 3, {85, 76, 29}},
    {"Rgb16", SampleColour::Rgb, 16, 3, false, kNone, false, {words({0, 65535, 0})}, 1, {150}},
    {"Rgb8Planar", SampleColour::Rgb, 8, 3, false, kNone, true, {{255, 0}, {0, 255}, {0, 0}}, 2, {76, 150}},
    // Alpha 128 over white: black at half cover is mid-grey, by either kind.
    {"RgbaUnassociated", SampleColour::Rgb, 8, 4, false, AlphaKind::Unassociated, false,
     {{0, 0, 0, 128, 0, 0, 0, 0, 85, 85, 85, 255}}, 3, {127, 255, 85}},
    {"RgbaAssociated", SampleColour::Rgb, 8, 4, false, AlphaKind::Associated, false,
     {{0, 0, 0, 128, 0, 0, 0, 0, 85, 85, 85, 255}}, 3, {127, 255, 85}},
    {"GreyAlpha16Planar", SampleColour::Grey, 16, 2, false, AlphaKind::Unassociated, true,
     {words({0, 0}), words({0, 65535})}, 2, {255, 0}},
    {"Cmyk8", SampleColour::Cmyk, 8, 4, false, kNone, false, {{255, 0, 0, 0, 0, 0, 0, 170, 0, 0, 0, 0}}, 3,
     {179, 85, 255}},
    // Only the lightness counts: L* 92 of 255 is grey 85, whatever a* and b*.
    {"Lab8", SampleColour::Lab, 8, 3, false, kNone, false, {{92, 0, 0, 92, 100, 156, 255, 0, 0}}, 3,
     {85, 85, 255}},
    {"Lab16", SampleColour::Lab, 16, 3, false, kNone, false, {words({92 << 8, 0, 0})}, 1, {85}},
};

class GreyRowTest : public ::testing::TestWithParam<GreyRowCase> {};

TEST_P(GreyRowTest, SamplesBecomeLuminance) {
  const GreyRowCase& c = GetParam();
  SampleForm form;
  form.colour = c.colour;
  form.bits = c.bits;
  form.samples = c.samples;
  form.whiteIsZero = c.whiteIsZero;
  form.alpha = c.alpha;
  form.alphaSample = static_cast<uint16_t>(c.samples - 1);
  form.planar = c.planar;
  std::vector<const uint8_t*> planes;
  for (const Row& p : c.planes) planes.push_back(p.data());
  Row out(c.width, 0x5a);
  greyRow(form, planes.data(), c.width, out.data());
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, GreyRowTest, ::testing::ValuesIn(kGreyRowCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Every 8-bit RGB triple, side by side (3 samples) and with an extra
// sample beside it (4), gives what the same colour gives stored in 16 bits,
// the rule every form is rounded by once, in every loop form.
TEST(GreyRowRgbTest, EveryEightBitColourIsItsSixteenBitLuminance) {
  SampleForm wide;
  wide.colour = SampleColour::Rgb;
  wide.bits = 16;
  wide.samples = 3;
  std::vector<uint16_t> words16(3 * 65536);
  Row bytes3(3 * 65536), bytes4(4 * 65536), expected(65536), out3(65536), out4(65536);
  for (uint32_t red = 0; red < 256; ++red) {
    for (uint32_t i = 0; i < 65536; ++i) {
      const uint8_t rgb[3] = {static_cast<uint8_t>(red), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
      for (uint32_t k = 0; k < 3; ++k) {
        words16[3 * i + k] = static_cast<uint16_t>(rgb[k] * 257u);
        bytes3[3 * i + k] = bytes4[4 * i + k] = rgb[k];
      }
      bytes4[4 * i + 3] = static_cast<uint8_t>(i * 7);
    }
    const uint8_t* plane16 = reinterpret_cast<const uint8_t*>(words16.data());
    greyRow(wide, &plane16, 65536, expected.data());
    for (bool plain : LoopForm::plainFirst()) {
      LoopForm loops(plain);
      for (uint16_t samples : {uint16_t{3}, uint16_t{4}}) {
        SampleForm form;
        form.colour = SampleColour::Rgb;
        form.samples = samples;
        const uint8_t* plane = samples == 3 ? bytes3.data() : bytes4.data();
        Row& out = samples == 3 ? out3 : out4;
        greyRow(form, &plane, 65536, out.data());
      }
      ASSERT_EQ(out3, expected) << "red " << red << ", " << LoopForm::name(plain);
      ASSERT_EQ(out4, expected) << "red " << red << ", " << LoopForm::name(plain);
    }
  }
}

TEST(GreyRowPaletteTest, EntriesGiveTheirLuminance) {
  SampleForm form;
  form.colour = SampleColour::Palette;
  form.bits = 4;
  form.paletteLuminance[0] = 65535;
  form.paletteLuminance[3] = rgbLuminance16(65535, 0, 0);
  form.paletteLuminance[15] = 85 * 257;
  const Row row = {0x03, 0xf0};
  const uint8_t* planes[] = {row.data()};
  Row out(4);
  greyRow(form, planes, 4, out.data());
  EXPECT_EQ(out, (Row{255, 76, 85, 255}));
}

// Pages read through readPage follow.

class GreyReadTest : public PageReadTest {
 protected:
  // Reads page 1 of the file at `path` (written, then damaged, by the test)
  // as the tool does under -f, libtiff's own words not shown.
  TiffBuffer readFitted(const std::string& path, PageResult* result) {
    runOptions.fitMode = true;
    runState.library.show = false;
    open(path);
    if (!input) return nullptr;
    return read(0, result);
  }
};

// One page of three levels (so neither bilevel nor two-level), each row and
// each 16-pixel tile different, at fax geometry so that it is not scaled.
constexpr uint32_t kFormWidth = 1728;
constexpr uint32_t kFormRows = 20;

uint8_t formLevel(uint32_t x, uint32_t r) {
  const uint32_t v = (x / 3 + r * 7 + (x * r) % 5) % 3;
  return v == 0 ? 0 : v == 1 ? 85 : 255;
}

// The page in one storage form: samples per pixel from its grey level.
struct FormCase {
  const char* name;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  uint16_t planarConfig;
  bool tiled;
  uint16_t compression;
  uint32_t rowsPerStrip;
  std::vector<uint16_t> extraSamples;
  // Sample s of a pixel of grey `v`, at the page's bits.
  uint32_t (*sample)(uint8_t v, uint16_t s);
};

uint32_t greySample(uint8_t v, uint16_t) { return v; }
uint32_t inverted(uint8_t v, uint16_t) { return 255u - v; }
uint32_t wide(uint8_t v, uint16_t) { return v * 257u; }
uint32_t grey2(uint8_t v, uint16_t) { return v / 85u; }
uint32_t grey4(uint8_t v, uint16_t) { return v / 17u; }
uint32_t opaque(uint8_t v, uint16_t s) { return s == 3 ? 255u : v; }
uint32_t opaque1(uint8_t v, uint16_t s) { return s == 1 ? 255u : v; }
uint32_t ycbcr(uint8_t v, uint16_t s) { return s == 0 ? v : 128u; }  // grey: no chroma
uint32_t cmyk(uint8_t v, uint16_t s) { return s == 3 ? 255u - v : 0u; }
uint32_t lab(uint8_t v, uint16_t s) { return s > 0 ? 0u : v == 85 ? 92u : v; }
uint32_t lab16(uint8_t v, uint16_t s) { return lab(v, s) << 8; }

const uint16_t kContig = PLANARCONFIG_CONTIG;
const uint16_t kSeparate = PLANARCONFIG_SEPARATE;

const FormCase kFormCases[] = {
    {"Grey8", 8, 1, PHOTOMETRIC_MINISBLACK, kContig, false, COMPRESSION_NONE, 0, {}, greySample},
    {"Grey8WhiteIsZero", 8, 1, PHOTOMETRIC_MINISWHITE, kContig, false, COMPRESSION_NONE, 0, {}, inverted},
    {"Grey16Deflate", 16, 1, PHOTOMETRIC_MINISBLACK, kContig, false, COMPRESSION_ADOBE_DEFLATE, 3, {}, wide},
    {"Grey4", 4, 1, PHOTOMETRIC_MINISBLACK, kContig, false, COMPRESSION_LZW, 0, {}, grey4},
    {"Grey2", 2, 1, PHOTOMETRIC_MINISBLACK, kContig, false, COMPRESSION_NONE, 0, {}, grey2},
    {"Palette8", 8, 1, PHOTOMETRIC_PALETTE, kContig, false, COMPRESSION_NONE, 0, {}, greySample},
    {"Palette2", 2, 1, PHOTOMETRIC_PALETTE, kContig, false, COMPRESSION_NONE, 0, {}, grey2},
    {"Rgb8", 8, 3, PHOTOMETRIC_RGB, kContig, false, COMPRESSION_NONE, 0, {}, greySample},
    {"Rgb16", 16, 3, PHOTOMETRIC_RGB, kContig, false, COMPRESSION_NONE, 0, {}, wide},
    {"Rgb8PlanarStrips", 8, 3, PHOTOMETRIC_RGB, kSeparate, false, COMPRESSION_ADOBE_DEFLATE, 7, {}, greySample},
    {"RgbaOpaque", 8, 4, PHOTOMETRIC_RGB, kContig, false, COMPRESSION_NONE, 0, {EXTRASAMPLE_UNASSALPHA}, opaque},
    {"RgbaAssociatedOpaque", 8, 4, PHOTOMETRIC_RGB, kContig, false, COMPRESSION_NONE, 0, {EXTRASAMPLE_ASSOCALPHA},
     opaque},
    {"Cmyk8", 8, 4, PHOTOMETRIC_SEPARATED, kContig, false, COMPRESSION_NONE, 0, {}, cmyk},
    {"Lab8", 8, 3, PHOTOMETRIC_CIELAB, kContig, false, COMPRESSION_NONE, 0, {}, lab},
    {"Lab16", 16, 3, PHOTOMETRIC_CIELAB, kContig, false, COMPRESSION_NONE, 0, {}, lab16},
    {"Grey8Tiled", 8, 1, PHOTOMETRIC_MINISBLACK, kContig, true, COMPRESSION_ADOBE_DEFLATE, 0, {}, greySample},
    {"Rgb8TiledPlanar", 8, 3, PHOTOMETRIC_RGB, kSeparate, true, COMPRESSION_NONE, 0, {}, greySample},
    // JPEG in planes: each plane a one-component JPEG image of its own.
    {"Rgb8PlanarJpeg", 8, 3, PHOTOMETRIC_RGB, kSeparate, false, COMPRESSION_JPEG, 8, {}, greySample},
    {"GreyAlpha8PlanarJpeg", 8, 2, PHOTOMETRIC_MINISBLACK, kSeparate, false, COMPRESSION_JPEG, 8,
     {EXTRASAMPLE_UNASSALPHA}, opaque1},
    {"YCbCr8PlanarJpeg", 8, 3, PHOTOMETRIC_YCBCR, kSeparate, false, COMPRESSION_JPEG, 8, {}, ycbcr},
    {"YCbCr8PlanarJpegTiled", 8, 3, PHOTOMETRIC_YCBCR, kSeparate, true, COMPRESSION_JPEG, 0, {}, ycbcr},
};

// Packs samples of `bits` MSB first, 16-bit ones in the machine's order.
void putSample(Row* row, uint64_t index, uint16_t bits, uint32_t v) {
  if (bits == 16) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(row->data() + 2 * index, &w, 2);
  } else if (bits == 8) {
    (*row)[index] = static_cast<uint8_t>(v);
  } else {
    const uint64_t bit = index * bits;
    (*row)[bit / 8] = static_cast<uint8_t>((*row)[bit / 8] | v << (8 - bits - bit % 8));
  }
}

PageSpec formPage(const FormCase& c) {
  PageSpec p;
  p.width = kFormWidth;
  p.rows = kFormRows;
  p.yResolution = 196.0f;
  p.bitsPerSample = c.bits;
  p.samplesPerPixel = c.samples;
  p.photometric = c.photometric;
  p.planarConfig = c.planarConfig;
  p.tiled = c.tiled;
  p.compression = c.compression;
  p.rowsPerStrip = c.rowsPerStrip;
  p.extraSamples = c.extraSamples;
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    const uint32_t entries = 1u << c.bits;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint16_t v = static_cast<uint16_t>(i * 65535 / (entries - 1));
      p.colorMap.push_back({v, v, v});
    }
  }
  const bool separate = c.planarConfig == PLANARCONFIG_SEPARATE;
  const uint16_t planes = separate ? c.samples : 1;
  const size_t rowBytes = (size_t{kFormWidth} * c.bits * (separate ? 1 : c.samples) + 7) / 8;
  p.data.assign(size_t{kFormRows} * planes, Row(rowBytes));
  for (uint16_t plane = 0; plane < planes; ++plane) {
    for (uint32_t r = 0; r < kFormRows; ++r) {
      Row& row = p.data[size_t{plane} * kFormRows + r];
      for (uint32_t x = 0; x < kFormWidth; ++x) {
        const uint8_t v = formLevel(x, r);
        if (separate) {
          putSample(&row, x, c.bits, c.sample(v, plane));
        } else {
          for (uint16_t s = 0; s < c.samples; ++s) putSample(&row, uint64_t{x} * c.samples + s, c.bits, c.sample(v, s));
        }
      }
    }
  }
  return p;
}

class StorageFormTest : public GreyReadTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(StorageFormTest, EachFormReadsAsTheSamePage) {
  runOptions.fitMode = true;
  PageResult result;
  TiffBuffer reference = convert({formPage(kFormCases[0])}, 0, &result, "reference.tif");
  ASSERT_NE(reference, nullptr);
  const Rows expected = pageRows(reference);
  input.reset();

  TiffBuffer page = convert({formPage(GetParam())}, 0, &result);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_EQ(record.imageWidth, kFormWidth);
  EXPECT_EQ(record.outLines, kFormRows);
  EXPECT_EQ(record.tally.lost + record.tally.damaged, 0u);
  EXPECT_FALSE(runState.lossSeen());
  EXPECT_EQ(pageRows(page), expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, StorageFormTest, ::testing::ValuesIn(kFormCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The three-level page stored as JPEG YCbCr (subsampled, lossy): read by
// scanline once libtiff hands over RGB, in strips or tiles, and never
// taken for a bilevel page.
TEST_F(GreyReadTest, JpegYCbCrPagesConvertUnderFit) {
  for (const bool tiled : {false, true}) {
    FormCase c = kFormCases[7];  // Rgb8
    c.compression = COMPRESSION_JPEG;
    c.tiled = tiled;
    PageSpec p = formPage(c);
    p.photometric = PHOTOMETRIC_YCBCR;
    p.rowsPerStrip = 16;
    runOptions.fitMode = true;
    PageResult result;
    EXPECT_NE(convert({p}, 0, &result), nullptr) << (tiled ? "tiled" : "strips");
    EXPECT_EQ(record.tally.lost + record.tally.damaged, 0u);
    EXPECT_EQ(record.pageForm, tiled ? "JPEG YCbCr 8-bit, tiled" : "JPEG YCbCr 8-bit");
    input.reset();
  }
}

// Tiles of 1, 2 or 4 bits a pixel whose width is no whole number of bytes
// (libtiff only warns of a tile width that is no multiple of 16): each tile
// is placed in its row by bit, and the page reads as the same page in
// strips. The page's width is no multiple of the tiles' either.
struct OddTileCase {
  const char* name;
  uint16_t bits;
  uint32_t tileWidth;
};

const OddTileCase kOddTileCases[] = {
    {"Bilevel1", 1, 1},  {"Bilevel3", 1, 3},  {"Bilevel5", 1, 5},  {"Bilevel17", 1, 17},
    {"Grey2By1", 2, 1},  {"Grey2By3", 2, 3},  {"Grey2By5", 2, 5},  {"Grey2By17", 2, 17},
    {"Grey4By1", 4, 1},  {"Grey4By3", 4, 3},  {"Grey4By5", 4, 5},  {"Grey4By17", 4, 17},
};

class OddTileTest : public GreyReadTest, public ::testing::WithParamInterface<OddTileCase> {};

TEST_P(OddTileTest, TilesArePlacedByBit) {
  const OddTileCase& c = GetParam();
  PageSpec strips;
  if (c.bits == 1) {
    strips.width = kFormWidth;
    strips.rows = kFormRows;
    strips.yResolution = 196.0f;
    strips.data = maskPadding(patternRows(kFormWidth, kFormRows, 5), kFormWidth);
  } else {
    strips = formPage(kFormCases[c.bits == 2 ? 4 : 3]);  // Grey2, Grey4
    strips.compression = COMPRESSION_NONE;
  }
  strips.width -= 3;  // 1725 pixels: no multiple of any tile width here
  runOptions.fitMode = true;
  runState.library.show = false;  // "Nonstandard tile width"
  PageResult result;
  TiffBuffer expected = convert({strips}, 0, &result, "strips.tif");
  ASSERT_NE(expected, nullptr);
  const Rows expectedRows = pageRows(expected);
  input.reset();

  PageSpec tiled = strips;
  tiled.tiled = true;
  tiled.tileWidth = c.tileWidth;
  initRunState();
  runOptions.fitMode = true;
  runState.library.show = false;
  TiffBuffer got = convert({tiled}, 0, &result);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_EQ(record.tally.lost + record.tally.damaged + record.tally.beyond, 0u);
  EXPECT_FALSE(runState.lossSeen());
  EXPECT_EQ(pageRows(got), expectedRows);
}

INSTANTIATE_TEST_SUITE_P(Tiles, OddTileTest, ::testing::ValuesIn(kOddTileCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A tiled page whose ImageLength or ImageWidth was lowered below its tiles:
// what the tiles hold past the page is looked into, as the rows past a
// strip page's last row are. Past the page, zero bytes, white and what the
// tile before left there (a writer filling tiles in place) are padding.
// Tiles of 16 x 16; the page holds ink in every row and every tile, and is
// written 1728 x 40, or as the case stores it.
struct LoweredTilesCase {
  const char* name;
  uint16_t bits;
  uint32_t width;      // ImageWidth once written
  uint32_t rows;       // ImageLength once written
  bool filledInPlace;  // the tiles' padding: what the tile before left, or 0
  bool surplusLine;    // the directory lists more tiles than the page fills
  uint32_t beyond;     // rows past the page's last with ink
  uint32_t right;      // rows with ink right of its last column
};

const LoweredTilesCase kLoweredTilesCases[] = {
    {"Honest", 1, 1728, 40, false, false, 0, 0},
    {"HonestFilledInPlace", 8, 1720, 36, true, false, 0, 0},
    {"HonestBilevelFilledInPlace", 1, 1720, 36, true, false, 0, 0},
    {"LengthInItsLastRowOfTiles", 1, 1728, 36, false, false, 4, 0},
    {"LengthInItsLastRowOfTilesFilledInPlace", 8, 1728, 36, true, false, 4, 0},
    {"LengthByARowOfTiles", 8, 1728, 20, false, true, 12, 0},
    {"WidthInItsLastColumnOfTiles", 1, 1720, 40, false, false, 0, 40},
    {"WidthInItsLastColumnOfTilesFilledInPlace", 8, 1718, 40, true, false, 0, 40},
    // 107 tiles across, where 108 were written: every row of tiles after
    // the first starts a tile later, and the last holds the ink of the one
    // above it below the page's last row.
    {"WidthByAColumnOfTiles", 8, 1712, 40, false, true, 8, 0},
};

class LoweredTilesTest : public GreyReadTest, public ::testing::WithParamInterface<LoweredTilesCase> {};

TEST_P(LoweredTilesTest, InkPastThePageIsALoss) {
  const LoweredTilesCase& c = GetParam();
  const bool honest = std::string(c.name).rfind("Honest", 0) == 0;
  PageSpec p;
  p.width = honest ? c.width : 1728;
  p.rows = honest ? c.rows : 40;
  p.yResolution = 196.0f;
  p.bitsPerSample = c.bits;
  p.photometric = c.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
  p.tiled = true;
  p.tilesFilledInPlace = c.filledInPlace;
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  // Ink in every row, every 11 columns, row after row a little apart (no
  // tile holds what the one before it does), and the last 8 columns black.
  const size_t rowBytes = (size_t{p.width} * c.bits + 7) / 8;
  for (uint32_t r = 0; r < p.rows; ++r) {
    Row row(rowBytes, c.bits == 1 ? 0 : 255);
    for (uint32_t x = 0; x < p.width; ++x) {
      if (x % 11 != r % 11 && x + 8 < p.width) continue;  // the last 8 columns black
      if (c.bits == 1) {
        row[x / 8] = static_cast<uint8_t>(row[x / 8] | 0x80u >> (x % 8));
      } else {
        row[x] = 0;
      }
    }
    p.data.push_back(row);
  }
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {p}));
  std::string bytes = readFile(path);
  setTag(&bytes, 0, TIFFTAG_IMAGEWIDTH, c.width);
  setTag(&bytes, 0, TIFFTAG_IMAGELENGTH, c.rows);
  writeFile(path, bytes);
  PageResult result;
  testing::internal::CaptureStderr();
  EXPECT_NE(readFitted(path, &result), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_EQ(err.find("its directory lists ") != std::string::npos, c.surplusLine) << err;
  EXPECT_EQ(record.tally.beyond, c.beyond);
  EXPECT_EQ(record.tally.inkedRight, c.right);
  EXPECT_EQ(runState.lossSeen() || record.tally.beyond > 0 || record.tally.inkedRight > 0, !honest) << err;
}

INSTANTIATE_TEST_SUITE_P(Tiles, LoweredTilesTest, ::testing::ValuesIn(kLoweredTilesCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The two-level rule follows: a page of two values, the darker below half,
// is its 1-bit twin, with and without -f.

struct TwoLevelCase {
  const char* name;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  bool tiled;
  uint8_t black;  // the levels ink and paper are stored as (every sample)
  uint8_t white;
  std::vector<std::array<uint16_t, 3>> colorMap;
};

const TwoLevelCase kTwoLevelCases[] = {
    // ImageMagick's 8-bit -monochrome pages.
    {"MinIsBlack8", 8, 1, PHOTOMETRIC_MINISBLACK, false, 0, 255, {}},
    {"MinIsWhite8", 8, 1, PHOTOMETRIC_MINISWHITE, false, 255, 0, {}},
    {"DarkGreyOnGrey", 8, 1, PHOTOMETRIC_MINISBLACK, false, 100, 200, {}},
    {"Rgb8", 8, 3, PHOTOMETRIC_RGB, false, 0, 255, {}},
    {"RedOnWhitePalette", 8, 1, PHOTOMETRIC_PALETTE, false, 7, 3, {{0, 0, 0}, {}, {}, {65535, 65535, 65535},
                                                                   {}, {}, {}, {65535, 0, 0}}},
    {"Grey8Tiled", 8, 1, PHOTOMETRIC_MINISBLACK, true, 0, 255, {}},
    // Tiled bilevel pages, in both photometrics.
    {"BilevelTiled", 1, 1, PHOTOMETRIC_MINISWHITE, true, 1, 0, {}},
    {"BilevelBlackIsZeroTiled", 1, 1, PHOTOMETRIC_MINISBLACK, true, 0, 1, {}},
    {"BlankBilevelTiled", 1, 1, PHOTOMETRIC_MINISWHITE, true, 0, 0, {}},
};

class TwoLevelTest : public GreyReadTest, public ::testing::WithParamInterface<TwoLevelCase> {};

TEST_P(TwoLevelTest, PageIsItsOneBitTwin) {
  const TwoLevelCase& c = GetParam();
  // Not at fax geometry: -f scales it, without -f it is copied as stored.
  PageSpec twin;
  twin.width = 90;
  twin.rows = 40;
  twin.xResolution = 300.0f;
  twin.yResolution = 300.0f;
  const Rows bits = maskPadding(patternRows(twin.width, twin.rows, 3), twin.width);
  twin.data = bits;
  if (c.black == c.white) twin.data.assign(twin.rows, Row(bits[0].size(), 0));
  PageSpec page = twin;
  page.bitsPerSample = c.bits;
  page.samplesPerPixel = c.samples;
  page.photometric = c.photometric;
  page.tiled = c.tiled;
  page.colorMap = c.colorMap;
  const size_t rowBytes = (size_t{twin.width} * c.bits * c.samples + 7) / 8;
  page.data.assign(twin.rows, Row(rowBytes));
  for (uint32_t r = 0; r < twin.rows; ++r) {
    for (uint32_t x = 0; x < twin.width; ++x) {
      const bool ink = (bits[r][x / 8] >> (7 - x % 8)) & 1;
      for (uint16_t s = 0; s < c.samples; ++s) {
        putSample(&page.data[r], uint64_t{x} * c.samples + s, c.bits, ink ? c.black : c.white);
      }
    }
  }
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "-f" : "without -f");
    initRunState();
    runOptions.fitMode = fit;
    PageResult result;
    TiffBuffer expected = convert({twin}, 0, &result, "twin.tif");
    ASSERT_NE(expected, nullptr);
    const Rows expectedRows = pageRows(expected);
    const std::string expectedFit = record.fitText;
    input.reset();
    initRunState();
    runOptions.fitMode = fit;
    TiffBuffer got = convert({page}, 0, &result);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(pageRows(got), expectedRows);
    EXPECT_FALSE(runState.lossSeen());
    if (fit) {
      EXPECT_NE(record.fitText.find(expectedFit), std::string::npos) << record.fitText;
    }
    input.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, TwoLevelTest, ::testing::ValuesIn(kTwoLevelCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A page is followed as its 1-bit twin until it shows a third value; the
// rows above are then rebuilt from the twin for the grey page. Wherever
// that happens, and when it never does (a blank page, a light tint), the
// page comes out as the grey unit makes the page read whole.
struct ReplayCase {
  const char* name;
  uint32_t greyFrom;  // first row holding a third value; kReplayRows: none
  uint8_t ink, paper;
};
constexpr uint32_t kReplayRows = 48;
const ReplayCase kReplayCases[] = {
    {"GreyFromTheFirstRow", 0, 0, 255},
    {"TwoLevelAboveGreyBelow", 30, 0, 255},
    {"OneLevelAboveGreyBelow", 30, 255, 255},
    {"GreyOnlyInTheLastRow", kReplayRows - 1, 20, 240},
    {"LightTintNeverGrey", kReplayRows, 230, 255},
    {"BlankNeverGrey", kReplayRows, 255, 255},
};

class ReplayTest : public GreyReadTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayTest, PageIsTheGreyUnitsOwn) {
  const ReplayCase& c = GetParam();
  PageSpec p;  // at fax geometry, so that -f neither scales nor places it
  p.width = 1728;
  p.rows = kReplayRows;
  p.yResolution = 196.0f;
  p.bitsPerSample = 8;
  p.photometric = PHOTOMETRIC_MINISBLACK;
  p.rowsPerStrip = 7;
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  std::vector<uint8_t> grey(uint64_t{p.width} * p.rows);
  for (uint32_t r = 0; r < p.rows; ++r) {
    for (uint32_t x = 0; x < p.width; ++x) {
      uint8_t v = (x / 5 + r / 3) % 4 == 0 ? c.ink : c.paper;
      if (r >= c.greyFrom && x % 9 == 4) v = 128;
      grey[uint64_t{r} * p.width + x] = v;
    }
    p.data.emplace_back(grey.begin() + r * p.width, grey.begin() + (r + 1) * p.width);
  }
  const uint64_t stride = packedStride(p.width);
  std::vector<uint8_t> expected(stride * p.rows);
  ASSERT_TRUE(binarizeGreyPage(grey.data(), p.width, p.rows, GreyMode::Auto, expected.data(), nullptr));
  runOptions.fitMode = true;
  PageResult result;
  TiffBuffer got = convert({p}, 0, &result);
  ASSERT_NE(got, nullptr);
  Rows expectedRows;
  for (uint32_t r = 0; r < p.rows; ++r) expectedRows.emplace_back(&expected[r * stride], &expected[(r + 1) * stride]);
  EXPECT_EQ(pageRows(got), expectedRows);
  EXPECT_FALSE(runState.lossSeen());
}

INSTANTIATE_TEST_SUITE_P(Pages, ReplayTest, ::testing::ValuesIn(kReplayCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A 300-dpi render of text at normal resolution (-f -c): a horizontal stroke
// under two source rows thick is under a row at 98 lines per inch, and next
// to a black stem (which sets the text threshold) it would go too pale to
// be ink if the page were made bilevel there. Each bar starts at another
// row of the 3:1 reduction, its upper row black and its lower one grey (an
// anti-aliased edge), beside stems whose edges are grey too.
TEST_F(GreyReadTest, ThinHorizontalStrokesSurviveNormalResolution) {
  constexpr uint32_t kWidth = 2541;  // the fax width at 300 dpi: not placed, only scaled
  constexpr uint32_t kRows = 240;
  constexpr uint32_t kBarLength = 30;
  struct Bar {
    uint32_t x, y;
  };
  std::vector<Bar> bars;
  std::vector<uint8_t> grey(uint64_t{kWidth} * kRows, 255);
  auto set = [&](uint32_t x, uint32_t y, uint8_t v) {
    uint8_t& p = grey[uint64_t{y} * kWidth + x];
    p = std::min(p, v);
  };
  for (uint32_t i = 0; i < 60; ++i) {
    const uint32_t x0 = 40 + i * 40;
    const uint32_t top = 20 + (i % 2) * 110;
    for (uint32_t y = top; y < top + 60; ++y) {
      set(x0, y, 128);
      for (uint32_t x = x0 + 1; x < x0 + 6; ++x) set(x, y, 0);
      set(x0 + 6, y, 128);
    }
    const Bar bar = {x0 + 7, top + 12 + i % 6};  // every phase of the 3:1 reduction, twice
    for (uint32_t x = bar.x; x < bar.x + kBarLength; ++x) {
      set(x, bar.y, 0);
      set(x, bar.y + 1, 96);
    }
    bars.push_back(bar);
  }
  PageSpec p;
  p.width = kWidth;
  p.rows = kRows;
  p.xResolution = p.yResolution = 300.0f;
  p.bitsPerSample = 8;
  p.photometric = PHOTOMETRIC_MINISBLACK;
  for (uint32_t r = 0; r < kRows; ++r) p.data.emplace_back(grey.begin() + r * kWidth, grey.begin() + (r + 1) * kWidth);
  runOptions.fitMode = true;
  runOptions.compressMode = true;
  PageResult result;
  TiffBuffer got = convert({p}, 0, &result);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(record.bytesPerRow, 1728u / 8);
  const Rows rows = pageRows(got);
  ASSERT_EQ(rows.size(), (kRows * 98 + 150) / 300);
  auto black = [&](uint32_t x, uint32_t y) { return (rows[y][x / 8] >> (7 - x % 8)) & 1; };
  for (const Bar& bar : bars) {
    // Every column of the bar, clear of the stem, black in the output row
    // that holds it or one beside it.
    const uint32_t row = bar.y * 98 / 300;
    uint32_t missing = 0;
    for (uint32_t x = (bar.x + 3) * 204 / 300; x <= (bar.x + kBarLength - 3) * 204 / 300; ++x) {
      bool seen = false;
      for (uint32_t y = row - 1; y <= row + 1; ++y) seen = seen || black(x, y);
      missing += seen ? 0 : 1;
    }
    EXPECT_EQ(missing, 0u) << "the bar at " << bar.x << "," << bar.y << " (output row " << row << ")";
    // Below the bar, to the stem's end, paper.
    for (uint32_t y = row + 3; y < row + 10; ++y) EXPECT_FALSE(black((bar.x + 15) * 204 / 300, y)) << y;
  }
  EXPECT_FALSE(runState.lossSeen());
}

// What -v says of a page most of which is a picture: a photograph only
// when it was halftoned whole; with lines of text under the picture the
// text is kept as text, and the page is text with the picture's share
// halftoned, not a photograph. A fax page's width at fine resolution, so
// that nothing is scaled.
struct TreatmentCase {
  const char* name;
  bool textUnder;
  const char* said;  // the treatment, up to its share
  bool allHalftoned;
};

class TreatmentTest : public GreyReadTest, public ::testing::WithParamInterface<TreatmentCase> {};

TEST_P(TreatmentTest, PhotographOnlyWhenHalftonedWhole) {
  const TreatmentCase& c = GetParam();
  constexpr uint32_t kWidth = 1728, kRows = 400, kPictureRows = 300;
  std::vector<uint8_t> grey(uint64_t{kWidth} * kRows, 255);
  std::mt19937 random(5);
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const double wave = std::sin(x / 40.0) * std::cos(y / 50.0);
      const int tone = 128 + static_cast<int>(80 * wave) + static_cast<int>(random() % 7) - 3;
      grey[uint64_t{y} * kWidth + x] = static_cast<uint8_t>(y < kPictureRows || !c.textUnder ? tone : 250);
    }
  if (c.textUnder) {
    // Three lines of "words": stems 2 pixels wide, 14 high, 6 apart.
    for (uint32_t line = 0; line < 3; ++line)
      for (uint32_t x = 40; x + 2 < kWidth - 40; x += 8) {
        if (x % 96 >= 80) continue;  // the space between words
        for (uint32_t y = kPictureRows + 24 + line * 24; y < kPictureRows + 38 + line * 24; ++y)
          grey[uint64_t{y} * kWidth + x] = grey[uint64_t{y} * kWidth + x + 1] = 20;
      }
  }
  PageSpec p;
  p.width = kWidth;
  p.rows = kRows;
  p.xResolution = 204.0f;
  p.yResolution = 196.0f;
  p.bitsPerSample = 8;
  p.photometric = PHOTOMETRIC_MINISBLACK;
  for (uint32_t r = 0; r < kRows; ++r) p.data.emplace_back(grey.begin() + r * kWidth, grey.begin() + (r + 1) * kWidth);
  runOptions.fitMode = true;
  PageResult result;
  ASSERT_NE(convert({p}, 0, &result), nullptr);
  const std::string& said = record.pageTreatment;
  ASSERT_EQ(said.rfind(c.said, 0), 0u) << said;
  const int share = std::atoi(said.c_str() + std::strlen(c.said));
  EXPECT_EQ(said.substr(said.size() - 12), " % halftoned") << said;
  if (c.allHalftoned) {
    EXPECT_EQ(share, 100) << said;
  } else {
    EXPECT_GE(share, 60) << said;  // the picture, 300 of the 400 rows
    EXPECT_LT(share, 90) << said;
  }
}

const TreatmentCase kTreatmentCases[] = {
    {"PictureWhole", false, "photo; ", true},
    {"PictureWithTextUnderIt", true, "text; ", false},
};

INSTANTIATE_TEST_SUITE_P(Pages, TreatmentTest, ::testing::ValuesIn(kTreatmentCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A page of two levels too large for its 1-bit twin under -f is refused,
// not scaled in grey, which would lose the strokes the twin's scaling
// keeps; a 1-bit page is two-level whatever it holds, so before a row is
// decoded. 24000 x 24000 at 2400 dpi: a 72 MB twin, past the 64 MiB a page
// may hold; white, in ZSTD tiles (Deflate where libtiff lacks it) that its
// data can honestly stand for.
TEST_F(GreyReadTest, TwoLevelPageTooLargeForItsTwinIsRefused) {
  const std::string path = dir.path("in.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const uint16_t compression = TIFFIsCODECConfigured(COMPRESSION_ZSTD) ? COMPRESSION_ZSTD : COMPRESSION_ADOBE_DEFLATE;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 24000u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 24000u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{1});
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 2400.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 2400.0);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, 512u);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, 512u);
  std::vector<uint8_t> tile(512 * 512 / 8, 0);
  for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
    ASSERT_GE(TIFFWriteEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
  }
  ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  TIFFClose(tif);
  PageResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(readFitted(path, &result), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PageResult::Refused);
  EXPECT_NE(err.find("page 1: a page of two levels too large for its 1-bit twin (24000x24000: 72000000 bytes, with "
                     "what it is built beside more than the 64 MiB a page may), and in grey its thinnest strokes "
                     "would be lost; page not converted\n"),
            std::string::npos)
      << err;
}

// Pages refused follow: each line names what the page is.

PageSpec levels(std::initializer_list<uint8_t> values) {
  PageSpec p;
  p.width = 16;
  p.rows = 4;
  p.bitsPerSample = 8;
  p.photometric = PHOTOMETRIC_MINISBLACK;
  std::vector<uint8_t> v(values);
  p.data.assign(p.rows, Row(p.width));
  for (uint32_t r = 0; r < p.rows; ++r) {
    for (uint32_t x = 0; x < p.width; ++x) p.data[r][x] = v[(x + r) % v.size()];
  }
  return p;
}

PageSpec form(uint16_t bits, uint16_t samples, uint16_t photometric) {
  PageSpec p;
  p.width = 16;
  p.rows = 4;
  p.bitsPerSample = bits;
  p.samplesPerPixel = samples;
  p.photometric = photometric;
  return p;
}

struct RefusedFormCase {
  const char* name;
  PageSpec page;
  bool fit;
  std::string why;  // what follows "page 1: "
  std::vector<std::pair<uint16_t, uint32_t>> tags = {};  // set after writing: what libtiff cannot write
};

PageSpec with(PageSpec p, void (*change)(PageSpec*)) {
  change(&p);
  return p;
}

const RefusedFormCase kRefusedFormCases[] = {
    {"LightTintIsGreyNotTwoLevel", levels({230, 255}), false,
     "not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted (-f converts it)"},
    {"RgbWithoutFit", form(8, 3, PHOTOMETRIC_RGB), false,
     "not a bilevel page (BitsPerSample 8, SamplesPerPixel 3); page not converted (-f converts it)"},
    {"Grey12", form(12, 1, PHOTOMETRIC_MINISBLACK), true,
     "grey of 12-bit samples cannot be converted; page not converted"},
    {"Float", with(form(32, 1, PHOTOMETRIC_MINISBLACK), [](PageSpec* p) { p->sampleFormat = SAMPLEFORMAT_IEEEFP; }),
     true, "floating-point samples (32-bit) cannot be converted; page not converted"},
    {"Signed", with(form(8, 1, PHOTOMETRIC_MINISBLACK), [](PageSpec* p) { p->sampleFormat = SAMPLEFORMAT_INT; }),
     false, "signed samples (8-bit) cannot be converted; page not converted"},
    {"InkSetNotCmyk", with(form(8, 4, PHOTOMETRIC_SEPARATED), [](PageSpec* p) { p->inkSet = INKSET_MULTIINK; }),
     true, "separated inks other than CMYK (InkSet 2) cannot be converted; page not converted"},
    {"Cmyk16", form(16, 4, PHOTOMETRIC_SEPARATED), true, "CMYK of 16-bit samples cannot be converted; page not converted"},
    {"YCbCrUncompressed", form(8, 3, PHOTOMETRIC_YCBCR), true,
     "YCbCr without JPEG compression cannot be converted; page not converted"},
    {"OldStyleJpeg", form(8, 3, PHOTOMETRIC_YCBCR), true,
     "old-style JPEG (Compression 6) cannot be converted; page not converted", {{TIFFTAG_COMPRESSION, 6}}},
};

class RefusedFormTest : public GreyReadTest, public ::testing::WithParamInterface<RefusedFormCase> {};

TEST_P(RefusedFormTest, LineNamesTheForm) {
  const RefusedFormCase& c = GetParam();
  runOptions.fitMode = c.fit;
  PageResult result;
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {c.page}));
  std::string bytes = readFile(path);
  for (const auto& [tag, value] : c.tags) setTag(&bytes, 0, tag, value);
  writeFile(path, bytes);
  runOptions.inputName = path;
  runState.library.show = false;
  input.reset(TIFFOpenExt(path.c_str(), "rm", inputOptions().get()));
  ASSERT_NE(input, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read(0, &result), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PageResult::Refused);
  EXPECT_NE(err.find("page 1: " + c.why + "\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Forms, RefusedFormTest, ::testing::ValuesIn(kRefusedFormCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Hostile and damaged pages follow.

TEST_F(GreyReadTest, HugeDeclaredPageWithLittleDataIsRefusedCheaply) {
  PageSpec p = form(8, 3, PHOTOMETRIC_RGB);
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {p}));
  std::string bytes = readFile(path);
  setTag(&bytes, 0, TIFFTAG_IMAGEWIDTH, 60000);
  setTag(&bytes, 0, TIFFTAG_IMAGELENGTH, 60000);
  setTag(&bytes, 0, TIFFTAG_ROWSPERSTRIP, 60000);
  writeFile(path, bytes);
  runOptions.fitMode = true;
  runOptions.inputName = path;
  input.reset(TIFFOpenExt(path.c_str(), "rm", inputOptions().get()));
  ASSERT_NE(input, nullptr);
  PageResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read(0, &result), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("page too large (60000x60000, fitted"), std::string::npos) << err;
  EXPECT_NE(err.find("bytes of data; page not converted"), std::string::npos) << err;
}

// A large tiled page of white compresses far, in many small tiles: its data
// is all of them, not the first alone.
TEST_F(GreyReadTest, HonestTiledPageIsChargedForAllItsTiles) {
  PageSpec p = form(8, 1, PHOTOMETRIC_MINISBLACK);
  p.width = 4200;
  p.rows = 4200;
  p.tiled = true;
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  p.xResolution = 600.0f;
  p.yResolution = 600.0f;
  p.data.assign(p.rows, Row(p.width, 255));
  for (uint32_t r = 0; r < p.rows; r += 7) p.data[r][r] = 0;
  runOptions.fitMode = true;
  PageResult result;
  EXPECT_NE(convert({p}, 0, &result), nullptr);
  EXPECT_EQ(result, PageResult::Converted);
}

// What a page holds at once: a strip as libtiff reads it (whole, as stored)
// or a row of tiles decoded, with the page's own buffers, within 64 MiB.
// The sizes are declared, and checked before anything is read: the file
// behind them is sparse.
struct HoldingCase {
  const char* name;
  PageSpec page;
  std::vector<std::pair<uint16_t, uint32_t>> tags;  // set after writing
  uint64_t fileBytes;                               // the file made this long; 0: as written
  std::string why;                                  // part of the line
};

PageSpec deflated(PageSpec p, uint32_t rowsPerStrip, bool tiled) {
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  p.rowsPerStrip = rowsPerStrip;
  p.tiled = tiled;
  return p;
}

const HoldingCase kHoldingCases[] = {
    // 4096-pixel rows of 8 bytes a pixel, 4096 rows a tile: 128 MiB a tile row.
    {"TileRowDecoded", deflated(form(16, 4, PHOTOMETRIC_RGB), 0, true),
     {{TIFFTAG_IMAGEWIDTH, 4096}, {TIFFTAG_TILELENGTH, 4096}}, 0, "page 1: a row of its tiles would hold "},
    // A strip that is small decoded but 70 MB as stored, as a 600-dpi A4
    // colour page of noise is in one Deflate strip.
    {"StripAsStored", deflated(form(8, 3, PHOTOMETRIC_RGB), 0, false), {{TIFFTAG_STRIPBYTECOUNTS, 70000000}},
     70001000, "(70000000 of them its largest strip as stored), more than the 64 MiB a page may"},
    // Its declared size past the file's end counts as far as the file goes.
    {"StripPastTheFileCountsTheFile", deflated(form(8, 3, PHOTOMETRIC_RGB), 0, false),
     {{TIFFTAG_STRIPBYTECOUNTS, 70000000}}, 60000000, ""},
};

class HoldingTest : public GreyReadTest, public ::testing::WithParamInterface<HoldingCase> {};

TEST_P(HoldingTest, PageOverTheBoundIsRefusedWithALine) {
  const HoldingCase& c = GetParam();
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {c.page}));
  std::string bytes = readFile(path);
  for (const auto& [tag, value] : c.tags) setTag(&bytes, 0, tag, value);
  writeFile(path, bytes);
  if (c.fileBytes != 0) {
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.fileBytes)), 0);
  }
  runOptions.fitMode = true;
  runOptions.inputName = path;
  runState.library.show = false;
  input.reset(TIFFOpenExt(path.c_str(), "rm", inputOptions().get()));
  ASSERT_NE(input, nullptr);
  PageResult result;
  testing::internal::CaptureStderr();
  TiffBuffer page = read(0, &result);
  const std::string err = testing::internal::GetCapturedStderr();
  if (c.why.empty()) {
    EXPECT_EQ(err.find("MiB a page may"), std::string::npos) << err;
    return;
  }
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(result, PageResult::Refused);
  EXPECT_NE(err.find("page 1: a "), std::string::npos) << err;
  EXPECT_NE(err.find(c.why), std::string::npos) << err;
  EXPECT_NE(err.find("more than the 64 MiB a page may; page not converted\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Pages, HoldingTest, ::testing::ValuesIn(kHoldingCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A Deflate page's strips, damaged where libtiff does not look (it stops
// inflating once a strip's rows are filled) and where it does, and rows a
// page's last strip holds past the page, in any codec. The page is Grey16
// in strips of 3 rows, 21 rows written; the damage is to the third strip
// (rows 6 to 8).
struct StripDamageCase {
  const char* name;
  uint16_t compression;
  uint32_t declaredRows;               // ImageLength set after writing
  bool zeroRowsPast;                   // rows past the declared ones written as zero bytes
  void (*damage)(std::string* bytes);  // nullptr: none
  uint32_t damagedAtLeast;             // rows lost or damaged
  uint32_t damagedAtMost;
  uint32_t beyond;                     // rows past the page that hold something
};

// Value `index` of a SHORT or LONG array `tag` of the first directory
// (libtiff writes byte counts as SHORT when they fit): where it is, and its
// size.
struct ArrayValue {
  uint32_t at = 0;
  uint32_t size = 0;
};

ArrayValue arrayValue(const std::string& bytes, uint16_t tag, uint32_t index) {
  const DirectoryInfo dir = directories(bytes)[0];
  for (size_t i = 0; i < dir.tags.size(); ++i) {
    if (dir.tags[i] != tag) continue;
    const uint32_t typeAt = dir.offset + 2 + static_cast<uint32_t>(i) * 12 + 2;
    const uint32_t type = bytes[0] == 'I' ? static_cast<uint8_t>(bytes[typeAt]) : static_cast<uint8_t>(bytes[typeAt + 1]);
    const uint32_t size = type == TIFF_SHORT ? 2 : 4;
    return {valuesAt(bytes, 0, tag) + index * size, size};
  }
  return {};
}

uint32_t readValue(const std::string& bytes, ArrayValue v) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < v.size; ++i) {
    const uint32_t b = static_cast<uint8_t>(bytes[v.at + i]);
    value |= bytes[0] == 'I' ? b << (8 * i) : b << (8 * (v.size - 1 - i));
  }
  return value;
}

void patchValue(std::string* bytes, ArrayValue v, uint32_t value) {
  for (uint32_t i = 0; i < v.size; ++i) {
    const uint32_t shift = (*bytes)[0] == 'I' ? 8 * i : 8 * (v.size - 1 - i);
    (*bytes)[v.at + i] = static_cast<char>(value >> shift);
  }
}

uint32_t thirdStrip(const std::string& bytes) { return readValue(bytes, arrayValue(bytes, TIFFTAG_STRIPOFFSETS, 2)); }
ArrayValue thirdStripBytes(const std::string& bytes) { return arrayValue(bytes, TIFFTAG_STRIPBYTECOUNTS, 2); }

const uint16_t kDeflate = COMPRESSION_ADOBE_DEFLATE;

const StripDamageCase kStripDamageCases[] = {
    {"Sound", kDeflate, 21, false, nullptr, 0, 0, 0},
    // The codes themselves: libtiff fails or complains, the rows are lost.
    {"CodesFlipped", kDeflate, 21, false,
     [](std::string* b) {
       const uint32_t at = thirdStrip(*b);
       for (uint32_t i = at + 2; i < at + 40; ++i) (*b)[i] = static_cast<char>(~(*b)[i]);
     },
     1, 3, 0},
    // The stream's last byte, its checksum: every row still inflates.
    {"ChecksumFlipped", kDeflate, 21, false,
     [](std::string* b) {
       const uint32_t last = thirdStrip(*b) + readValue(*b, thirdStripBytes(*b)) - 1;
       (*b)[last] = static_cast<char>((*b)[last] ^ 0x10);
     },
     3, 3, 0},
    // Its checksum cut off: every row still inflates, the stream never ends.
    {"CutShort", kDeflate, 21, false,
     [](std::string* b) { patchValue(b, thirdStripBytes(*b), readValue(*b, thirdStripBytes(*b)) - 4); }, 3, 3, 0},
    // ImageLength lowered: the last strip holds two rows more than the page.
    {"RowsPastThePage", kDeflate, 19, false, nullptr, 0, 0, 2},
    {"ZeroRowsPastThePageArePadding", kDeflate, 19, true, nullptr, 0, 0, 0},
    // Read on from where the codec stands, or raw, as for a bilevel page.
    {"LzwRowsPastThePage", COMPRESSION_LZW, 19, false, nullptr, 0, 0, 2},
    {"LzwZeroRowsPastThePageArePadding", COMPRESSION_LZW, 19, true, nullptr, 0, 0, 0},
    {"UncompressedRowsPastThePage", COMPRESSION_NONE, 19, false, nullptr, 0, 0, 2},
};

class StripDamageTest : public GreyReadTest, public ::testing::WithParamInterface<StripDamageCase> {};

TEST_P(StripDamageTest, DamagedStripsAreRowsDamagedAndRowsPastThePageCounted) {
  const StripDamageCase& c = GetParam();
  PageSpec p = formPage(kFormCases[2]);  // Grey16, 3 rows a strip
  p.compression = c.compression;
  p.rows = 21;
  p.data.push_back(p.data[4]);
  if (c.zeroRowsPast) {
    for (uint32_t r = c.declaredRows; r < p.rows; ++r) p.data[r].assign(p.data[r].size(), 0);
  }
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {p}));
  std::string bytes = readFile(path);
  setTag(&bytes, 0, TIFFTAG_IMAGELENGTH, c.declaredRows);
  if (c.damage != nullptr) c.damage(&bytes);
  writeFile(path, bytes);
  PageResult result;
  EXPECT_NE(readFitted(path, &result), nullptr);
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_GE(record.tally.lost + record.tally.damaged, c.damagedAtLeast);
  EXPECT_LE(record.tally.lost + record.tally.damaged, c.damagedAtMost) << "only the damaged strip's rows";
  EXPECT_EQ(record.tally.beyond, c.beyond);
}

INSTANTIATE_TEST_SUITE_P(Strips, StripDamageTest, ::testing::ValuesIn(kStripDamageCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A Deflate tile cut short, its checksum gone: libtiff inflates a tile
// whole and fails it, so the rows of its row of tiles are lost, and only
// those. 1728 x 20 in tiles of 16 x 16: the second tile of the second row
// of tiles holds rows 16 to 19.
TEST_F(GreyReadTest, DeflateTileCutShortLosesItsRowOfTiles) {
  PageSpec p = formPage(kFormCases[15]);  // Grey8Tiled, Deflate
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {p}));
  std::string bytes = readFile(path);
  const uint32_t tile = 108 + 1;  // 108 tiles across
  const ArrayValue count = arrayValue(bytes, TIFFTAG_TILEBYTECOUNTS, tile);
  patchValue(&bytes, count, readValue(bytes, count) - 4);
  writeFile(path, bytes);
  PageResult result;
  EXPECT_NE(readFitted(path, &result), nullptr);
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_EQ(record.tally.lost + record.tally.damaged, 4u);
}

// A strip small enough to be decoded whole, cut in its middle: the whole
// strip fails, and is read again row by row, so the rows before the cut are
// kept (counted damaged) and only those after it lost. Restarting the strip
// must not lean on another strip, which may be damaged itself. 1728 x 20,
// in strips of 8 rows (as JPEG needs): the second holds rows 8 to 15 (the
// last strip is read by scanline anyway, for the rows past the page).
struct StripCutCase {
  const char* name;
  uint32_t form;  // of kFormCases
  uint16_t compression;
  uint32_t cutStrip;
  bool otherGone;    // the other strip of the first two: its offset past the end of the file
  uint32_t rowsHit;  // rows lost or damaged
  uint32_t rowsPerStrip = 8;
};

const StripCutCase kStripCutCases[] = {
    {"First", 2, kDeflate, 0, false, 8},
    {"Second", 2, kDeflate, 1, false, 8},
    {"LzwSecond", 2, COMPRESSION_LZW, 1, false, 8},
    {"JpegSecond", 0, COMPRESSION_JPEG, 1, false, 8},
    {"SecondWithTheFirstGone", 2, kDeflate, 1, true, 16},
    {"LzwSecondWithTheFirstGone", 2, COMPRESSION_LZW, 1, true, 16},
    {"JpegSecondWithTheFirstGone", 0, COMPRESSION_JPEG, 1, true, 16},
    {"FirstWithTheSecondGone", 2, kDeflate, 0, true, 16},
    // The page in one strip, cut: the rows before the cut decode, and the
    // page is written with them, as a bilevel page is.
    {"OnlyStrip", 2, kDeflate, 0, false, 20, 20},
};

class StripCutTest : public GreyReadTest, public ::testing::WithParamInterface<StripCutCase> {};

TEST_P(StripCutTest, RowsBeforeTheCutAreKept) {
  const StripCutCase& c = GetParam();
  PageSpec p = formPage(kFormCases[c.form]);
  p.compression = c.compression;
  p.rowsPerStrip = c.rowsPerStrip;
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {p}));
  std::string bytes = readFile(path);
  const ArrayValue count = arrayValue(bytes, TIFFTAG_STRIPBYTECOUNTS, c.cutStrip);
  patchValue(&bytes, count, readValue(bytes, count) / 2);
  if (c.otherGone) patchValue(&bytes, arrayValue(bytes, TIFFTAG_STRIPOFFSETS, 1 - c.cutStrip), 0x7fffff00u);
  writeFile(path, bytes);
  PageResult result;
  EXPECT_NE(readFitted(path, &result), nullptr);
  // A Deflate strip is inflated whole and fails whole: its rows are all
  // hit, those before the cut damaged. Others are read by row: only the
  // rows from the cut on are.
  if (c.compression == kDeflate) {
    EXPECT_EQ(record.tally.lost + record.tally.damaged, c.rowsHit);
  } else {
    EXPECT_LE(record.tally.lost + record.tally.damaged, c.rowsHit);
    EXPECT_GT(record.tally.lost + record.tally.damaged, c.rowsHit - c.rowsPerStrip);
  }
  EXPECT_LE(record.tally.lost + 2, c.rowsHit) << "rows before the cut kept";
}

INSTANTIATE_TEST_SUITE_P(Strips, StripCutTest, ::testing::ValuesIn(kStripCutCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A strip or tile whose stream runs on past the bytes its rows take, as a
// flipped bit makes one do: libtiff stops once the rows are filled (and
// libdeflate's "insufficient space" is taken as success), so the rows
// decode without a word, their checksum or end never reached. Each is
// damaged, and only its rows. The stream put in its place is a sound one,
// in the page's codec, of black rows, a row longer than the strip or tile.
struct StreamPastCase {
  const char* name;
  uint16_t compression;
  uint16_t bits;   // 8: grey; 1: a bilevel page, read as such
  bool tiled;      // tiles of 16 x 16 on a page of 32 x 32, the first of its second row replaced;
                   // else strips of 8 rows on a page 64 x 24, the second replaced
  uint32_t damaged;
};

std::string encodeStream(uint16_t compression, const Row& raw) {
  std::string out;
  if (compression == COMPRESSION_ZSTD) {
    out.resize(ZSTD_compressBound(raw.size()));
    const size_t n = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
    out.resize(ZSTD_isError(n) ? 0 : n);
  } else if (compression == COMPRESSION_LZMA) {
    out.resize(raw.size() + 1024);
    size_t n = 0;
    const lzma_ret status = lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, raw.data(), raw.size(),
                                                    reinterpret_cast<uint8_t*>(out.data()), &n, out.size());
    out.resize(status == LZMA_OK ? n : 0);
  } else {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    out.resize(n);
    const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &n, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(status == Z_OK ? n : 0);
  }
  return out;
}

const StreamPastCase kStreamPastCases[] = {
    {"DeflateStripDecodedWhole", kDeflate, 8, false, 8},
    {"DeflateTile", kDeflate, 8, true, 16},
    {"ZstdStrip", COMPRESSION_ZSTD, 8, false, 8},
    {"ZstdTile", COMPRESSION_ZSTD, 8, true, 16},
    {"LzmaStrip", COMPRESSION_LZMA, 8, false, 8},
    {"ZstdBilevelStrip", COMPRESSION_ZSTD, 1, false, 8},
    {"LzmaBilevelStrip", COMPRESSION_LZMA, 1, false, 8},
};

class StreamPastTest : public GreyReadTest, public ::testing::WithParamInterface<StreamPastCase> {};

TEST_P(StreamPastTest, StripOrTileIsDamaged) {
  const StreamPastCase& c = GetParam();
  PageSpec p;
  p.width = c.tiled ? 32 : 64;
  p.rows = c.tiled ? 32 : 24;
  p.compression = c.compression;
  p.tiled = c.tiled;
  p.rowsPerStrip = c.tiled ? 0 : 8;
  if (c.bits == 8) {
    p.bitsPerSample = 8;
    p.photometric = PHOTOMETRIC_MINISBLACK;
    for (uint32_t r = 0; r < p.rows; ++r) {
      Row row(p.width);
      for (uint32_t x = 0; x < p.width; ++x) row[x] = static_cast<uint8_t>(x * 8 + r * 5);
      p.data.push_back(row);
    }
  }
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {p}));
  std::string bytes = readFile(path);
  const uint64_t rowBytes = (uint64_t{p.width} * c.bits + 7) / 8;
  const uint64_t strileBytes = rowBytes * (c.tiled ? 16 : 8) / (c.tiled ? p.width / 16 : 1);
  const std::string stream = encodeStream(c.compression, Row(strileBytes + rowBytes, c.bits == 8 ? 0 : 0xff));
  ASSERT_FALSE(stream.empty());
  const uint16_t offsets = c.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
  const uint16_t counts = c.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
  const uint32_t index = c.tiled ? 2 : 1;
  patchValue(&bytes, arrayValue(bytes, offsets, index), static_cast<uint32_t>(bytes.size()));
  patchValue(&bytes, arrayValue(bytes, counts, index), static_cast<uint32_t>(stream.size()));
  bytes += stream;
  writeFile(path, bytes);
  PageResult result;
  EXPECT_NE(readFitted(path, &result), nullptr);
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_EQ(record.tally.lost, 0u) << "every row decodes";
  EXPECT_EQ(record.tally.damaged, c.damaged);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamPastTest, ::testing::ValuesIn(kStreamPastCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A JPEG strip damaged so that libjpeg says so once and carries on, making
// up what it cannot read: every row that differs from the page as written
// is counted, not the one row libjpeg spoke at. The page is 1728 x 64, one
// strip, of the three levels.
struct JpegDamageCase {
  const char* name;
  void (*damage)(std::string* bytes);
};

uint32_t firstStrip(const std::string& bytes) { return readValue(bytes, arrayValue(bytes, TIFFTAG_STRIPOFFSETS, 0)); }
ArrayValue firstStripBytes(const std::string& bytes) { return arrayValue(bytes, TIFFTAG_STRIPBYTECOUNTS, 0); }

const JpegDamageCase kJpegDamageCases[] = {
    {"CutInHalf",
     [](std::string* b) { patchValue(b, firstStripBytes(*b), readValue(*b, firstStripBytes(*b)) / 2); }},
    // An end-of-image marker in the middle of the coded data.
    {"MarkerMidStrip",
     [](std::string* b) {
       const uint32_t at = firstStrip(*b) + readValue(*b, firstStripBytes(*b)) / 2;
       (*b)[at] = static_cast<char>(0xff);
       (*b)[at + 1] = static_cast<char>(0xd9);
     }},
    // Coded data overwritten, the strip's length as it was.
    {"OverwrittenMidStrip",
     [](std::string* b) {
       const uint32_t at = firstStrip(*b) + readValue(*b, firstStripBytes(*b)) / 2;
       for (uint32_t i = 0; i < 48; ++i) (*b)[at + i] = static_cast<char>(0x5a ^ (i * 37));
     }},
};

class JpegDamageTest : public GreyReadTest, public ::testing::WithParamInterface<JpegDamageCase> {};

TEST_P(JpegDamageTest, RowsThatDifferAreCounted) {
  PageSpec p = formPage(kFormCases[0]);  // Grey8
  p.compression = COMPRESSION_JPEG;
  p.rows = 64;
  p.rowsPerStrip = 64;
  p.data.clear();
  for (uint32_t r = 0; r < p.rows; ++r) {
    Row row(kFormWidth);
    for (uint32_t x = 0; x < kFormWidth; ++x) row[x] = formLevel(x, r);
    p.data.push_back(row);
  }
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {p}));
  std::string bytes = readFile(path);
  GetParam().damage(&bytes);
  const std::string damagedPath = dir.path("damaged.tif");
  writeFile(damagedPath, bytes);
  // The rows as libtiff decodes them, before and after: a row that fails
  // differs.
  runState.library.show = false;
  open(path);
  const Rows sound = readRows(input.get());
  open(damagedPath);
  const Rows damaged = readRows(input.get());
  uint32_t differing = 0;
  for (uint32_t r = 0; r < p.rows; ++r) differing += damaged[r] != sound[r] ? 1u : 0u;
  ASSERT_GT(differing, 1u) << "damage that shows";
  PageResult result;
  EXPECT_NE(readFitted(damagedPath, &result), nullptr);
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_GE(record.tally.lost + record.tally.damaged, differing);
  EXPECT_LE(record.tally.lost + record.tally.damaged, p.rows);
}

INSTANTIATE_TEST_SUITE_P(Strips, JpegDamageTest, ::testing::ValuesIn(kJpegDamageCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Writes a one-page 8-bit grey TIFF of `side` x `side` whose one strip is a
// progressive JPEG, as some writers make despite JPEG-in-TIFF's rule.
// libtiff writes no progressive JPEG: libjpeg makes the strip, a complete
// JPEG image of the page's rows, pixel (x, r) being `pixel(x, r)`.
template <typename Pixel>
bool writeProgressiveJpegPage(const std::string& path, uint32_t side, Pixel pixel) {
  std::vector<uint8_t> row(side);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // Unbounded, whatever JPEGMEM the tool's code has set in this process:
  // the encoder holds the page's coefficients too.
  cinfo.mem->max_memory_to_use = 0;
  unsigned char* jpeg = nullptr;
  unsigned long jpegBytes = 0;
  jpeg_mem_dest(&cinfo, &jpeg, &jpegBytes);
  cinfo.image_width = side;
  cinfo.image_height = side;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < side) {
    for (uint32_t x = 0; x < side; ++x) row[x] = pixel(x, cinfo.next_scanline);
    JSAMPROW rows = row.data();
    jpeg_write_scanlines(&cinfo, &rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const std::string strip(reinterpret_cast<const char*>(jpeg), jpegBytes);
  free(jpeg);

  TiffHandle out(TIFFOpen(path.c_str(), "w"));
  if (out == nullptr) return false;
  TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(out.get(), TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, side);
  TIFFSetField(out.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(out.get(), TIFFTAG_XRESOLUTION, 100.0);
  TIFFSetField(out.get(), TIFFTAG_YRESOLUTION, 100.0);
  return TIFFWriteRawStrip(out.get(), 0, const_cast<char*>(strip.data()), static_cast<tmsize_t>(strip.size())) ==
         static_cast<tmsize_t>(strip.size());
}

// A progressive JPEG strip: libtiff says so, and decodes it as any other.
// It is an honest page, converted whole.
TEST_F(GreyReadTest, ProgressiveJpegIsNoDamage) {
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeProgressiveJpegPage(path, 64, [](uint32_t x, uint32_t r) {
    return static_cast<uint8_t>((x * 4) ^ (r * 3));
  }));
  PageResult result;
  testing::internal::CaptureStderr();
  EXPECT_NE(readFitted(path, &result), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PageResult::Converted);
  EXPECT_EQ(record.tally.damaged, 0u);
  EXPECT_EQ(record.tally.lost, 0u);
}

// libjpeg decodes a progressive strip from coefficients it holds for the
// whole strip, two bytes a sample: 6000 x 6000 takes 73 MB, past the 64 MB
// the tool lets it have, whatever the environment says (libtiff's own way
// past the bound is set here, as a caller's environment might). The page
// is refused before it is decoded, in the tool's line, not libtiff's.
TEST_F(GreyReadTest, ProgressiveJpegPastLibjpegsMemoryIsRefused) {
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeProgressiveJpegPage(path, 6000, [](uint32_t, uint32_t r) {
    return static_cast<uint8_t>(r % 64 < 4 ? 64 : 224);
  }));
  setenv("LIBTIFF_ALLOW_LARGE_LIBJPEG_MEM_ALLOC", "1", 1);
  PageResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(readFitted(path, &result), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("LIBTIFF_ALLOW_LARGE_LIBJPEG_MEM_ALLOC");
  EXPECT_EQ(result, PageResult::Refused);
  EXPECT_NE(err.find("page 1: its JPEG data would need at least 73"), std::string::npos) << err;
  EXPECT_EQ(err.find("LIBTIFF_ALLOW_LARGE_LIBJPEG_MEM_ALLOC"), std::string::npos) << err;
}

}  // namespace
