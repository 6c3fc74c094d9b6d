// Strips that point at the same bytes, within a page or across pages, or
// that overlap, make a few kilobytes declare any amount of work. The run's
// decoding is held to what the file's distinct bytes can honestly expand to:
// such pages are refused, while the same pages each with data of their own
// (an honest file of white pages, Group 4's densest coding) all convert.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"
#include "finefax.h"
#include "pages/page_checks.h"

namespace {

// Rows of white Group 4 in each strip: about 800 bytes of data that decode
// to 1.3 MB, and 16 of them to 21 MB, past the run's fixed allowance.
constexpr uint32_t kStripRows = 6144;

PageSpec whitePage(uint32_t strips) {
  PageSpec p;
  p.width = 1728;
  p.rows = kStripRows * strips;
  p.rowsPerStrip = kStripRows;
  p.yResolution = 196.0f;
  p.compression = COMPRESSION_CCITTFAX4;
  p.data.assign(p.rows, Row(216, 0));
  return p;
}

enum class Sharing {
  None,          // every strip its own data
  WithinPage,    // a page's 16 strips at the same bytes
  Overlapping,   // a page's 16 strips one byte apart over the same bytes
  AcrossPages,   // every page's one strip at the first page's bytes
};

// Points the strips of each directory as `sharing` says.
void share(std::string* bytes, Sharing sharing, size_t pages) {
  const uint32_t first = read32(*bytes, valuesAt(*bytes, 0, TIFFTAG_STRIPOFFSETS));
  const uint32_t firstBytes = read32(*bytes, valuesAt(*bytes, 0, TIFFTAG_STRIPBYTECOUNTS));
  for (size_t d = 0; d < pages; ++d) {
    const uint32_t offsets = valuesAt(*bytes, d, TIFFTAG_STRIPOFFSETS);
    switch (sharing) {
      case Sharing::None:
        break;
      case Sharing::WithinPage:
      case Sharing::Overlapping:
        for (uint32_t s = 0; s < 16; ++s) patch32(bytes, offsets + 4 * s, first + (sharing == Sharing::Overlapping ? s : 0));
        break;
      case Sharing::AcrossPages:
        setTag(bytes, d, TIFFTAG_STRIPOFFSETS, first);
        setTag(bytes, d, TIFFTAG_STRIPBYTECOUNTS, firstBytes);
        break;
    }
  }
}

struct BudgetCase {
  const char* name;
  size_t pages;
  uint32_t stripsPerPage;
  Sharing sharing;
  int status;
  int outputPages;  // -1: no output
  size_t refused;   // pages refused as too large for the data
};

const BudgetCase kBudgetCases[] = {
    {"HonestSixteenStrips", 1, 16, Sharing::None, 0, 1, 0},
    {"SixteenStripsOnTheSameBytes", 1, 16, Sharing::WithinPage, 2, -1, 1},
    {"SixteenStripsOverlapping", 1, 16, Sharing::Overlapping, 2, -1, 1},
    {"HonestTwentyPages", 20, 1, Sharing::None, 0, 20, 0},
    // The allowance and the one strip's worth take the first pages; the
    // rest are refused.
    {"TwentyPagesOnOneStrip", 20, 1, Sharing::AcrossPages, 1, 14, 6},
};

class DataBudgetTest : public CliTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(DataBudgetTest, DecodingIsBoundedByTheDistinctData) {
  const BudgetCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), std::vector<PageSpec>(c.pages, whitePage(c.stripsPerPage))));
  std::string bytes = readFile(dir.path("in.tif"));
  share(&bytes, c.sharing, c.pages);
  writeFile(dir.path("in.tif"), bytes);

  // Halved: the decoding is the cost here, not the encoding.
  const RunResult r = runTool({"-c", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, c.status) << r.err;
  const std::string own = ownLines(r.err);
  size_t refused = 0;
  for (size_t at = 0; (at = own.find("page too large (1728x", at)) != std::string::npos; ++at) ++refused;
  EXPECT_EQ(refused, c.refused) << own;
  if (c.outputPages < 0) {
    EXPECT_FALSE(exists(dir.path("out.tif")));
  } else {
    EXPECT_EQ(pageCount(dir.path("out.tif")), c.outputPages);
  }
}

INSTANTIATE_TEST_SUITE_P(Sharing, DataBudgetTest, ::testing::ValuesIn(kBudgetCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Pages whose one row is charged and whose data goes on for thousands more,
// all at the same bytes: the probe of rows past each page reads them to
// their end, or says it could not. Every page says one or the other, or is
// refused; none is silent, and every count is exact.
TEST_F(CliTest, RowsBeyondAreReadToTheirEndOrSaidUnread) {
  constexpr size_t kPages = 40;
  PageSpec p;
  p.width = 1728;
  p.rows = 4096;
  p.yResolution = 196.0f;
  p.compression = COMPRESSION_CCITTFAX4;
  p.data.assign(p.rows, Row(216, 0));
  for (uint32_t r = p.rows - 20; r < p.rows; ++r) p.data[r][100] = 0xff;
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), std::vector<PageSpec>(kPages, p)));
  std::string bytes = readFile(dir.path("in.tif"));
  share(&bytes, Sharing::AcrossPages, kPages);
  for (size_t d = 0; d < kPages; ++d) setTag(&bytes, d, TIFFTAG_IMAGELENGTH, 1);
  writeFile(dir.path("in.tif"), bytes);

  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string own = ownLines(r.err);
  auto count = [&own](const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = own.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  const size_t read = count("its data holds 20 rows with ink after its last row (row 1)");
  const size_t unread = count("further than the run's decoding budget reaches");
  const size_t refused = count("page too large (1728x1) for the file's data");
  EXPECT_EQ(count("rows with ink after its last row"), read) << own;
  EXPECT_EQ(unread, 1u) << own;
  EXPECT_GT(read, 0u) << own;
  EXPECT_EQ(read + unread + refused, kPages) << own;
  EXPECT_EQ(pageCount(dir.path("out.tif")), static_cast<int>(read + unread));
}

// Honest files the budget must never reach: blank and nearly blank pages
// at high resolution (a two-dimensional coding spends one bit on a white
// row whatever its width), a strip-at-a-time codec, uncompressed pages that
// -f enlarges. Each converts whole, with and without -f; grey and colour
// pages (scans at 100 dpi, which -f makes four times as many pixels, and
// more when it scales them to fit) under -f.

enum class Content {
  White,
  Numbered,
  Scanned,  // grey or colour: off-white paper, a grey box, a black page number
  BlankScan,  // grey or colour: white paper only (a scan's separator or back page)
};

struct HonestCase {
  std::string name;
  uint32_t width;
  uint32_t rows;
  float dpi;
  size_t pages;
  uint16_t compression;
  Content content;
  bool fit;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint32_t tile = 0;  // tiles of tile x tile pixels; 0: strips
};

std::vector<HonestCase> honestCases() {
  const HonestCase files[] = {
      {"Blank600A4Group4", 4958, 7017, 600.0f, 12, COMPRESSION_CCITTFAX4, Content::White, false},
      {"Numbered600A4Group4", 4958, 7017, 600.0f, 12, COMPRESSION_CCITTFAX4, Content::Numbered, false},
      {"Numbered1200LetterGroup4", 10200, 13200, 1200.0f, 3, COMPRESSION_CCITTFAX4, Content::Numbered, false},
      {"Blank1200LetterGroup3TwoD", 10200, 13200, 1200.0f, 2, COMPRESSION_CCITTFAX3, Content::White, false},
      {"Blank1200LetterJbig", 10200, 13200, 1200.0f, 2, COMPRESSION_JBIG, Content::White, false},
      {"Blank1200LetterZstd", 10200, 13200, 1200.0f, 1, COMPRESSION_ZSTD, Content::White, false},
      {"Blank1200LetterLzma", 10200, 13200, 1200.0f, 1, COMPRESSION_LZMA, Content::White, false},
      {"Numbered100LetterUncompressed", 850, 1100, 100.0f, 60, COMPRESSION_NONE, Content::Numbered, false},
      // A bilevel page in tiles costs what it does in strips.
      {"Blank600A4Group4Tiles", 4958, 7017, 600.0f, 12, COMPRESSION_CCITTFAX4, Content::White, false, 1, 1, 512},
      {"Scanned100LetterGreyUncompressed", 850, 1100, 100.0f, 20, COMPRESSION_NONE, Content::Scanned, true, 8, 1},
      {"Scanned100LetterRgbUncompressed", 850, 1100, 100.0f, 20, COMPRESSION_NONE, Content::Scanned, true, 8, 3},
      {"Scanned100LetterGreyPackBits", 850, 1100, 100.0f, 20, COMPRESSION_PACKBITS, Content::Scanned, true, 8, 1},
      // Blank scanned pages compress past a thousand to one, a page in one
      // strip of under a kilobyte, yet each is made a whole grey fax page.
      {"BlankScan100LetterGreyDeflate", 850, 1100, 100.0f, 40, COMPRESSION_ADOBE_DEFLATE, Content::BlankScan, true, 8,
       1},
      {"BlankScan100LetterRgbDeflate", 850, 1100, 100.0f, 20, COMPRESSION_ADOBE_DEFLATE, Content::BlankScan, true, 8,
       3},
      {"BlankScan100LetterGreyLzw", 850, 1100, 100.0f, 40, COMPRESSION_LZW, Content::BlankScan, true, 8, 1},
      {"BlankScan100LetterGreyZstd", 850, 1100, 100.0f, 40, COMPRESSION_ZSTD, Content::BlankScan, true, 8, 1},
  };
  std::vector<HonestCase> cases;
  for (const HonestCase& c : files) {
    if (!TIFFIsCODECConfigured(c.compression)) continue;
    for (const bool fit : {false, true}) {
      // Without -f a page of many levels is refused, as it should be.
      if ((c.content == Content::Scanned || c.content == Content::BlankScan) && !fit) continue;
      HonestCase m = c;
      m.fit = fit;
      m.name += fit ? "Fitted" : "AsTheyAre";
      cases.push_back(m);
    }
  }
  return cases;
}

class HonestFileTest : public CliTest, public ::testing::WithParamInterface<HonestCase> {};

TEST_P(HonestFileTest, ConvertsWhole) {
  const HonestCase& c = GetParam();
  PageSpec p;
  p.width = c.width;
  p.rows = c.rows;
  p.xResolution = c.dpi;
  p.yResolution = c.dpi;
  p.compression = c.compression;
  p.group3Options = c.compression == COMPRESSION_CCITTFAX3 ? GROUP3OPT_2DENCODING : 0;
  p.data.assign(c.rows, Row((c.width + 7) / 8, 0));
  if (c.tile != 0) {
    p.tiled = true;
    p.tileWidth = c.tile;
    p.tileLength = c.tile;
  }
  if (c.content == Content::Scanned || c.content == Content::BlankScan) {
    p.bitsPerSample = c.bits;
    p.samplesPerPixel = c.samples;
    p.photometric = c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const uint32_t rowBytes = c.width * c.samples;
    p.data.assign(c.rows, Row(rowBytes, c.content == Content::BlankScan ? 255 : 240));
    for (uint32_t r = c.rows / 4; r < c.rows / 2 && c.content == Content::Scanned; ++r) {
      std::fill_n(p.data[r].begin() + rowBytes / 4, rowBytes / 2, 128);
    }
    for (uint32_t r = c.rows - c.rows / 12; r < c.rows - c.rows / 12 + c.rows / 60 && c.content == Content::Scanned;
         ++r) {
      std::fill_n(p.data[r].begin() + rowBytes / 2, rowBytes / 40, 0);
    }
  }
  if (c.content == Content::Numbered) {
    // A page number: a small block of ink near the foot of the page.
    for (uint32_t r = c.rows - c.rows / 12; r < c.rows - c.rows / 12 + c.rows / 60; ++r) {
      std::fill_n(p.data[r].begin() + static_cast<long>(c.width / 16), c.width / 320 + 1, 0xff);
    }
  }
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), std::vector<PageSpec>(c.pages, p)));

  const RunResult r = runTool(c.fit ? std::vector<std::string>{"-f", "in.tif", "out.tif"}
                                    : std::vector<std::string>{"in.tif", "out.tif"},
                              dir.dir);
  EXPECT_EQ(r.status, 0) << ownLines(r.err);
  EXPECT_EQ(ownLines(r.err).find("not converted"), std::string::npos) << ownLines(r.err);
  EXPECT_EQ(pageCount(dir.path("out.tif")), static_cast<int>(c.pages));
}

INSTANTIATE_TEST_SUITE_P(Files, HonestFileTest, ::testing::ValuesIn(honestCases()),
                         [](const auto& paramInfo) { return paramInfo.param.name; });

// A few kilobytes of 1-pixel stripes decode to megabytes and would come out
// as tens of megabytes of Group 3 (each pixel a run of its own). The run's
// output is bounded by its data: the page is refused before any of it is
// written, with a word on -f, which makes it a fax page.
TEST_F(CliTest, StripesCostNoMoreOutputThanTheDataAllows) {
  PageSpec p;
  p.width = 65536;
  p.rows = 1024;
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  p.data.assign(p.rows, Row(p.width / 8, 0x55));
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {p}));
  struct stat st {};
  ASSERT_EQ(stat(dir.path("in.tif").c_str(), &st), 0);
  ASSERT_LT(st.st_size, 64 * 1024);

  const RunResult asTheyAre = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(asTheyAre.status, 2) << asTheyAre.err;
  EXPECT_FALSE(exists(dir.path("out.tif")));
  EXPECT_NE(ownLines(asTheyAre.err).find("page 1: its rows would take up to "), std::string::npos) << asTheyAre.err;
  EXPECT_NE(ownLines(asTheyAre.err).find("; -f scales it to a fax page; page not converted"), std::string::npos)
      << asTheyAre.err;

  // Group 4 spends a bit or more on each change of colour too: held to the
  // same bound, and named.
  const RunResult asGroup4 = runTool({"--coding", "mmr", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(asGroup4.status, 2) << asGroup4.err;
  EXPECT_FALSE(exists(dir.path("out.tif")));
  EXPECT_NE(ownLines(asGroup4.err).find(" bytes of Group 4 (65536x2048), past the output bound of "),
            std::string::npos)
      << asGroup4.err;

  // Fitted (turned, as the page is wider than long), it passes no bound:
  // 32 MiB and 512 bytes for each byte of input.
  const off_t inputBytes = st.st_size;
  const RunResult fitted = runTool({"-f", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  ASSERT_EQ(stat(dir.path("out.tif").c_str(), &st), 0);
  EXPECT_LE(st.st_size, (off_t{32} << 20) + 512 * inputBytes);
}

// The run refuses a page before writing it on these bounds of what its
// coding costs: libtiff's encoder must never write more than the bound, nor
// less than the floor, in any coding, whatever the rows hold. Rows that are
// the worst cases of each coding's modes: every pixel a run, each row the
// inverse of the row above (no vertical mode of 0), busy rows under white
// ones (a pass mode for every two changes above), and noise.
struct CostCase {
  const char* name;
  uint32_t width;
  std::function<uint8_t(uint32_t row, uint32_t byte)> pixels;
};

const CostCase kCostCases[] = {
    {"White", 1728, [](uint32_t, uint32_t) -> uint8_t { return 0x00; }},
    {"Black", 1728, [](uint32_t, uint32_t) -> uint8_t { return 0xff; }},
    {"OnePixelStripes", 1728, [](uint32_t, uint32_t) -> uint8_t { return 0x55; }},
    {"Checkerboard", 2432, [](uint32_t r, uint32_t) -> uint8_t { return r % 2 == 0 ? 0x55 : 0xaa; }},
    {"StripesUnderWhite", 2048, [](uint32_t r, uint32_t) -> uint8_t { return r % 2 == 0 ? 0x55 : 0x00; }},
    {"RunsOfThreeShifting", 1728,
     [](uint32_t r, uint32_t j) -> uint8_t { return static_cast<uint8_t>(0xe3 >> ((r + j) % 8)); }},
    {"Noise", 1728,
     [](uint32_t r, uint32_t j) -> uint8_t { return static_cast<uint8_t>((r * 7919u + j * 104729u) * 2654435761u >> 24); }},
    {"NarrowNoise", 13,
     [](uint32_t r, uint32_t j) -> uint8_t { return static_cast<uint8_t>((r * 31u + j * 17u) * 2654435761u >> 24); }},
};

struct Coding {
  const char* name;
  uint16_t compression;
  uint32_t group3Options;
  float yResolution;  // MR's K: 4 at fine, 2 at normal
};

const Coding kCodings[] = {
    {"Mh", COMPRESSION_CCITTFAX3, 0, 196.0f},
    {"MrFine", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 196.0f},
    {"MrNormal", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 98.0f},
    {"Mmr", COMPRESSION_CCITTFAX4, 0, 196.0f},
};

class CodedCostTest : public CliTest, public ::testing::WithParamInterface<std::tuple<CostCase, Coding>> {};

TEST_P(CodedCostTest, LibtiffWritesWithinTheBounds) {
  const CostCase& c = std::get<0>(GetParam());
  const Coding& coding = std::get<1>(GetParam());
  for (uint32_t rows : {1u, 2u, 5u, 64u}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    PageSpec p;
    p.width = c.width;
    p.rows = rows;
    p.yResolution = coding.yResolution;
    p.compression = coding.compression;
    p.group3Options = coding.group3Options;
    p.fillOrder = FILLORDER_LSB2MSB;
    const uint32_t stride = (c.width + 7) / 8;
    std::string packed;
    for (uint32_t r = 0; r < rows; ++r) {
      Row row(stride);
      for (uint32_t j = 0; j < stride; ++j) row[j] = c.pixels(r, j);
      // Bits past the width are no pixels: libtiff codes none of them.
      row = maskPadding({row}, c.width)[0];
      p.data.push_back(row);
      packed.append(row.begin(), row.end());
    }
    ASSERT_TRUE(writeTiff(dir.path("coded.tif"), {p}));
    TIFF* tif = TIFFOpen(dir.path("coded.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const uint64_t written = TIFFGetStrileByteCount(tif, 0);
    TIFFClose(tif);

    initRunState();
    outputSettings.compression = coding.compression;
    outputSettings.group3Options = coding.group3Options;
    const auto* page = reinterpret_cast<const uint8_t*>(packed.data());
    EXPECT_LE(codedBytesFloor(c.width, rows), written);
    EXPECT_LE(written, codedBytesBound(page, c.width, rows));
    EXPECT_LE(codedBytesBound(page, c.width, rows), codedBytesMost(c.width, rows));
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, CodedCostTest,
                         ::testing::Combine(::testing::ValuesIn(kCostCases), ::testing::ValuesIn(kCodings)),
                         [](const auto& paramInfo) {
                           return std::string(std::get<0>(paramInfo.param).name) + "As" +
                                  std::get<1>(paramInfo.param).name;
                         });

// Small files that claim pages of a size no honest data that small holds,
// each refused before it is decoded rather than after seconds of work or
// hundreds of megabytes: a bilevel page in tiles, which is read a pixel at
// a time, charged by its pixels; a flat grey page of fax width and no
// resolution, 80000 rows, which -f makes a grey fax page of 265 MB that the
// binariser would copy.
struct HugePageCase {
  const char* name;
  uint32_t width;
  uint32_t rows;
  uint16_t bits;
  uint32_t tileWidth;  // 0: in strips
  uint32_t tileRows;
  uint8_t fill;        // every byte of every row
  const char* refusal;
};

const HugePageCase kHugePageCases[] = {
    {"BilevelTiles", 65536, 16384, 1, 4096, 1024, 0x00, "page 1: page too large (65536x16384, fitted 1728x415) for its "},
    {"FlatGreyFaxWidth", 864, 80000, 8, 0, 0, 128,
     "page 1: page too large (864x80000, fitted 1728x153725): it would hold "},
};

// Writes one page of `c`, every strip or tile the same, in ZSTD where
// libtiff has it (Deflate otherwise, a larger file).
bool writeFlatPage(const std::string& path, const HugePageCase& c) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  const uint16_t compression = TIFFIsCODECConfigured(COMPRESSION_ZSTD) ? COMPRESSION_ZSTD : COMPRESSION_ADOBE_DEFLATE;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  bool ok = true;
  if (c.tileWidth != 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tileWidth);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tileRows);
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)), c.fill);
    for (uint32_t t = 0; t < TIFFNumberOfTiles(tif) && ok; ++t) {
      ok = TIFFWriteEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
    }
  } else {
    constexpr uint32_t kRowsPerStrip = 4096;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    const uint64_t rowBytes = (uint64_t{c.width} * c.bits + 7) / 8;
    std::vector<uint8_t> strip(static_cast<size_t>(rowBytes * kRowsPerStrip), c.fill);
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif) && ok; ++s) {
      const uint64_t rows = std::min<uint64_t>(kRowsPerStrip, c.rows - uint64_t{s} * kRowsPerStrip);
      ok = TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(rows * rowBytes)) >= 0;
    }
  }
  ok = TIFFWriteDirectory(tif) != 0 && ok;
  TIFFClose(tif);
  return ok;
}

class HugePageTest : public CliTest, public ::testing::WithParamInterface<HugePageCase> {};

TEST_P(HugePageTest, RefusedBeforeItCosts) {
  const HugePageCase& c = GetParam();
  ASSERT_TRUE(writeFlatPage(dir.path("in.tif"), c));
  const RunResult r = runTool({"-f", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(exists(dir.path("out.tif")));
  EXPECT_NE(ownLines(r.err).find(c.refusal), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(SmallFiles, HugePageTest, ::testing::ValuesIn(kHugePageCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
