// Rows after the page's last declared row. A page whose ImageLength was
// lowered still holds the rows cut off; those with ink are a loss, said and
// counted (status 1). A last strip padded with white rows to a full
// RowsPerStrip is a valid file: no loss (status 0). Each codec libtiff
// decodes, one strip and several, against its white-padding twin; the
// converted page is the same declared rows either way.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

namespace {

constexpr uint32_t kWritten = 32;   // rows in the data
constexpr uint32_t kDeclared = 30;  // rows ImageLength is lowered to

struct BeyondCase {
  std::string name;
  uint16_t compression;
  uint32_t group3Options;
  uint32_t rowsPerStrip;  // 0: one strip
  bool inked;             // the rows past the page hold ink; else white padding
  uint16_t photometric;
  uint32_t width;
};

std::vector<BeyondCase> beyondCases() {
  struct Codec {
    const char* name;
    uint16_t compression;
    uint32_t group3Options;
  };
  const Codec codecs[] = {{"None", COMPRESSION_NONE, 0},
                          {"Lzw", COMPRESSION_LZW, 0},
                          {"PackBits", COMPRESSION_PACKBITS, 0},
                          {"Deflate", COMPRESSION_ADOBE_DEFLATE, 0},
                          {"Group4", COMPRESSION_CCITTFAX4, 0},
                          {"Group3OneD", COMPRESSION_CCITTFAX3, 0},
                          {"Group3TwoD", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
                          {"Zstd", COMPRESSION_ZSTD, 0},
                          {"Lzma", COMPRESSION_LZMA, 0}};
  std::vector<BeyondCase> cases;
  for (const Codec& c : codecs) {
    if (!TIFFIsCODECConfigured(c.compression)) continue;
    for (const uint32_t rowsPerStrip : {0u, 16u}) {
      for (const bool inked : {true, false}) {
        const std::string name = std::string(c.name) + (rowsPerStrip == 0 ? "OneStrip" : "Strips") +
                                 (inked ? "InkBeyond" : "WhitePadding");
        cases.push_back({name, c.compression, c.group3Options, rowsPerStrip, inked, PHOTOMETRIC_MINISWHITE, 1728});
      }
    }
  }
  // White in the page's own sense, and padding bits past the edge ignored.
  for (const bool inked : {true, false}) {
    const std::string tail = inked ? "InkBeyond" : "WhitePadding";
    cases.push_back({"BlackIsZeroGroup4" + tail, COMPRESSION_CCITTFAX4, 0, 0, inked, PHOTOMETRIC_MINISBLACK, 1728});
    cases.push_back({"BlackIsZeroNone" + tail, COMPRESSION_NONE, 0, 16, inked, PHOTOMETRIC_MINISBLACK, 1728});
    cases.push_back({"OddWidthLzw" + tail, COMPRESSION_LZW, 0, 0, inked, PHOTOMETRIC_MINISWHITE, 1727});
    // One declared row left in the last strip: libtiff inflates a Deflate
    // strip whole into it.
    cases.push_back({"DeflateOneRowLeft" + tail, COMPRESSION_ADOBE_DEFLATE, 0, 29, inked, PHOTOMETRIC_MINISWHITE, 1728});
    cases.push_back({"Group4OneRowLeft" + tail, COMPRESSION_CCITTFAX4, 0, 29, inked, PHOTOMETRIC_MINISWHITE, 1728});
  }
  return cases;
}

class RowsBeyondTest : public CliTest, public ::testing::WithParamInterface<BeyondCase> {};

TEST_P(RowsBeyondTest, InkIsALossPaddingIsNot) {
  const BeyondCase& c = GetParam();
  PageSpec written = page(c.width, kWritten, 98.0f, c.compression, c.photometric, 5);
  written.group3Options = c.group3Options;
  written.rowsPerStrip = c.rowsPerStrip;
  written.data = patternRows(c.width, kWritten, 5);
  if (!c.inked) {
    // White, with every padding bit past the edge set.
    const uint8_t white = c.photometric == PHOTOMETRIC_MINISBLACK ? 0xff : 0x00;
    for (uint32_t r = kDeclared; r < kWritten; ++r) {
      Row& row = written.data[r];
      std::fill(row.begin(), row.end(), white);
      if (c.width % 8 != 0) row.back() = static_cast<uint8_t>(white | (0xff >> (c.width % 8)));
    }
  }
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {written}));
  std::string bytes = readFile(dir.path("in.tif"));
  setTag(&bytes, 0, TIFFTAG_IMAGELENGTH, kDeclared);
  writeFile(dir.path("in.tif"), bytes);

  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  std::string err;
  if (c.width != 1728) {
    err += "finefax: in.tif: page 1: " + std::to_string(c.width) +
           " pixels wide, not a fax width (1728, 2048 or 2432); converted, but a fax machine may refuse or misprint "
           "it (-f fits it)\n";
  }
  if (c.inked) {
    err += "finefax: in.tif: page 1: its data holds 2 rows with ink after its last row (row 30); they are not "
           "converted\n";
  }
  // libtiff's complaint at the end of the data, which ends the probe, is
  // neither shown nor the page's damage.
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, c.inked ? 1 : 0) << r.err;
  // The declared rows, doubled, either way.
  PageSpec declared = written;
  declared.rows = kDeclared;
  declared.data.resize(kDeclared);
  checkOutput(dir.path("out.tif"), {{declared, Expect::Double, 196.0f, "", ""}});
}

INSTANTIATE_TEST_SUITE_P(Codecs, RowsBeyondTest, ::testing::ValuesIn(beyondCases()),
                         [](const auto& paramInfo) { return paramInfo.param.name; });

}  // namespace

namespace {

// A wide page whose last rows were cut off by a lowered ImageLength, with
// every row past it to be read: the count is exact, whatever the page's
// size against the run's decoding budget (its white rows are a bit each).
TEST_F(CliTest, WidePageCountsEveryInkedRowBeyond) {
  PageSpec p;
  p.width = 65536;
  p.rows = 2152;
  p.yResolution = 196.0f;
  p.compression = COMPRESSION_CCITTFAX4;
  p.data.assign(p.rows, Row(p.width / 8, 0));
  for (uint32_t r = p.rows - 20; r < p.rows; ++r) std::fill_n(p.data[r].begin(), 100, 0xff);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {p}));
  std::string bytes = readFile(dir.path("in.tif"));
  setTag(&bytes, 0, TIFFTAG_IMAGELENGTH, 2132);
  writeFile(dir.path("in.tif"), bytes);

  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(ownLines(r.err).find("page 1: its data holds 20 rows with ink after its last row (row 2132); they are "
                                 "not converted\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(pageCount(dir.path("out.tif")), 1);
}

}  // namespace

namespace {

// A page that fills its last strip exactly, in more strips than a strip
// has rows (3300 rows in 132 strips of 25, as tiffcp and Ghostscript's
// tiffsep1 write a 300-dpi Letter page): no RowsPerStrip puts a row past
// the page in that strip, so libtiff cannot be asked for one. Nothing is
// lost and nothing is said: status 0, with or without -f.
TEST_F(CliTest, PageFillingManySmallStripsIsNoLoss) {
  PageSpec p;
  p.width = 1728;
  p.rows = 100;
  p.yResolution = 196.0f;
  p.compression = COMPRESSION_CCITTFAX4;
  p.rowsPerStrip = 4;  // 25 strips of 4 rows
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {p}));
  for (const bool fit : {false, true}) {
    std::vector<std::string> args = {"in.tif", "out.tif"};
    if (fit) args.insert(args.begin(), "-f");
    const RunResult r = runTool(args, dir.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ownLines(r.err), "") << (fit ? "-f" : "without -f");
  }
}

// JBIG data declares its own size, and libtiff decodes it only a whole
// strip at a time: data of more rows than the page's strip is not decoded
// at all (libjbig would build the image it declares), data of fewer fills
// only its rows. Either way the loss is said.
struct JbigCase {
  const char* name;
  uint32_t declared;  // ImageLength and RowsPerStrip, over 30 rows of data
  int status;
  const char* line;
};

const JbigCase kJbigCases[] = {
    {"MoreRowsThanThePage", 28, 2,
     "page 1: strip 1 holds JBIG data of 1728x30 pixels (1 planes, layers 0 to 0) where the page's strip is "
     "1728x28; it is not decoded, its rows are lost\n"},
    {"FewerRowsThanThePage", 32, 1, "page 1: 2 of 32 rows could not be decoded"},
};

class JbigRowsTest : public CliTest, public ::testing::WithParamInterface<JbigCase> {};

TEST_P(JbigRowsTest, DataOfAnotherLengthIsSaid) {
  if (!TIFFIsCODECConfigured(COMPRESSION_JBIG)) GTEST_SKIP() << "libtiff is built without JBIG";
  const JbigCase& c = GetParam();
  PageSpec p = page(1728, 30, 196.0f, COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE, 3);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {p}));
  std::string bytes = readFile(dir.path("in.tif"));
  setTag(&bytes, 0, TIFFTAG_IMAGELENGTH, c.declared);
  setTag(&bytes, 0, TIFFTAG_ROWSPERSTRIP, c.declared);
  writeFile(dir.path("in.tif"), bytes);

  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(ownLines(r.err).find(c.line), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Lengths, JbigRowsTest, ::testing::ValuesIn(kJbigCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
