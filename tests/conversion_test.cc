// End-to-end tests of whole conversions: every output page is checked row
// for row and field for field, on generated files and on the real samples.
#include <cstdarg>
#include <cstdlib>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

namespace {

TEST_F(CliTest, MixedFileIsConvertedPageByPage) {
  PageSpec dated = page(1728, 7, 98.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 4);
  dated.dateTime = "2026:12:01 10:00:00";
  dated.description = "from the front desk";
  PageSpec g3TwoD = page(1728, 5, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1);
  g3TwoD.group3Options = GROUP3OPT_2DENCODING;
  g3TwoD.fillOrder = FILLORDER_LSB2MSB;
  // 38.5 lines per centimetre is 97.79 per inch: normal. The output's own
  // XResolution and unit replace the input's.
  PageSpec metric = page(1728, 3, 38.5f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 3);
  metric.xResolution = 80.0f;
  metric.resolutionUnit = RESUNIT_CENTIMETER;
  const std::vector<ExpectedPage> pages{
      {g3TwoD, Expect::Double, 196.0f, "", ""},
      {page(2432, 6, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 2), Expect::Copy, 196.0f, "", ""},
      {page(2048, 3, 200.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 3), Expect::Copy, 196.0f, "", ""},
      {metric, Expect::Double, 196.0f, "", ""},
      {dated, Expect::Double, 196.0f, "2026:12:01 10:00:00", "from the front desk"},
      {page(1728, 5, 0.0f, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 5), Expect::Copy, 196.0f,
       "2026:12:01 10:00:00", "from the front desk"},
      {page(2048, 4, 98.0f, COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE, 6), Expect::Double, 196.0f,
       "2026:12:01 10:00:00", "from the front desk"},
      {page(1728, 5, 392.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 7), Expect::Halve, 196.0f,
       "2026:12:01 10:00:00", "from the front desk"},
      {page(801, 3, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 8), Expect::Copy, 196.0f,
       "2026:12:01 10:00:00", "from the front desk"},
  };
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), specsOf(pages)));
  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  // Pages that are not fax geometry are converted, and named.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 6: without a vertical resolution; converted, but a fax machine may refuse or "
            "misprint it (-f fits it)\n"
            "finefax: in.tif: page 9: 801 pixels wide, not a fax width (1728, 2048 or 2432); converted, but a fax "
            "machine may refuse or misprint it (-f fits it)\n");
  checkOutput(dir.path("out.tif"), pages);
}

TEST_F(CliTest, MixedFileIsBroughtDownUnderC) {
  const std::vector<ExpectedPage> pages{
      {page(1728, 4, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1), Expect::Copy, 98.0f, "", ""},
      {page(2048, 3, 300.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2), Expect::Copy, 196.0f, "", ""},
      {page(801, 7, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 3), Expect::Halve, 98.0f, "", ""},
      {page(1728, 8, 196.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 4), Expect::Halve, 98.0f, "", ""},
      {page(2432, 9, 391.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 5), Expect::Quarter, 98.0f, "", ""},
      // After a halved page, a page of no fax class is declared at 98 too.
      {page(1728, 3, 300.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 6), Expect::Copy, 98.0f, "", ""},
      {page(1728, 3, 200.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 7), Expect::Halve, 98.0f, "", ""},
  };
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), specsOf(pages)));
  // -c after the operands is honoured too.
  const RunResult r = runTool({"in.tif", "out.tif", "-c"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 2: at 204x300 dpi, not a fax resolution (98, 196 or 392 lines per inch); "
            "converted, but a fax machine may refuse or misprint it (-f fits it)\n"
            "finefax: in.tif: page 3: 801 pixels wide, not a fax width (1728, 2048 or 2432); converted, but a fax "
            "machine may refuse or misprint it (-f fits it)\n"
            "finefax: in.tif: page 6: at 204x300 dpi, not a fax resolution (98, 196 or 392 lines per inch); "
            "converted, but a fax machine may refuse or misprint it (-f fits it)\n");
  checkOutput(dir.path("out.tif"), pages);
}

// --coding: every coding decodes, with libtiff, to the rows MH does, and
// carries its own fields. Pages at normal and fine resolution (K 2 and 4
// under MR), at every fax width, with an odd row count.
class CodingTest : public CliTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CodingTest, DecodesToTheRowsOfMh) {
  const std::string coding = GetParam();
  const std::vector<ExpectedPage> pages{
      {page(1728, 9, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1), Expect::Double, 196.0f, "", ""},
      {page(2048, 7, 196.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 2), Expect::Copy, 196.0f, "", ""},
      {page(2432, 6, 392.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 3), Expect::Halve, 196.0f, "", ""},
  };
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), specsOf(pages)));
  ASSERT_EQ(runTool({"in.tif", "mh.tif"}, dir.dir).status, 0);
  const RunResult r = runTool({"--coding", coding, "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  checkOutput(dir.path("out.tif"), pages, coding);
  // Under -c the pages are declared at 98 lines per inch: MR's K is 2.
  const RunResult normal = runTool({"-c", "--coding", coding, "in.tif", "normal.tif"}, dir.dir);
  EXPECT_EQ(normal.status, 0);
  checkOutput(dir.path("normal.tif"),
              {{pages[0].inputPage, Expect::Copy, 98.0f, "", ""},
               {pages[1].inputPage, Expect::Halve, 98.0f, "", ""},
               {pages[2].inputPage, Expect::Quarter, 98.0f, "", ""}},
              coding);

  TIFF* mh = TIFFOpen(dir.path("mh.tif").c_str(), "r");
  TIFF* coded = TIFFOpen(dir.path("out.tif").c_str(), "r");
  ASSERT_NE(mh, nullptr);
  ASSERT_NE(coded, nullptr);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    ASSERT_TRUE(TIFFSetDirectory(mh, static_cast<tdir_t>(i)));
    ASSERT_TRUE(TIFFSetDirectory(coded, static_cast<tdir_t>(i)));
    EXPECT_EQ(readRows(coded), readRows(mh));
  }
  TIFFClose(mh);
  TIFFClose(coded);
}

INSTANTIATE_TEST_SUITE_P(Codings, CodingTest, ::testing::Values("mh", "mr", "mmr"),
                         [](const auto& paramInfo) { return std::string(paramInfo.param); });

TEST_F(CliTest, UnknownCodingIsAUsageError) {
  const std::string in = goodInput();
  for (const char* coding : {"g4", "MH", ""}) {
    SCOPED_TRACE(coding);
    const RunResult r = runTool({"--coding", coding, in, "out.tif"}, dir.dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string("finefax: --coding: '") + coding + "' is none of mh, mr and mmr\n" + kUsage);
    EXPECT_FALSE(exists(dir.path("out.tif")));
  }
}

// TIFF Class F: every page is NewSubfileType 2 with its PageNumber, counted
// of the pages written, wherever the file goes; a page refused between
// others is not counted.
struct NumberingCase {
  const char* name;
  std::vector<std::string> args;
  bool toStandardOutput;  // the file is what the tool printed
};

class NumberingTest : public CliTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(NumberingTest, CountsThePagesWritten) {
  const NumberingCase& c = GetParam();
  PageSpec grey = page(1728, 5, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 9);
  grey.bitsPerSample = 8;  // refused without -f
  const std::vector<ExpectedPage> written{
      {page(1728, 4, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1), Expect::Double, 196.0f, "", ""},
      {page(2048, 5, 196.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 2), Expect::Copy, 196.0f, "", ""},
      {page(1728, 3, 196.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 3), Expect::Copy, 196.0f, "", ""},
  };
  ASSERT_TRUE(writeTiff(dir.path("in.tif"),
                        {written[0].inputPage, grey, written[1].inputPage, grey, written[2].inputPage}));
  const RunResult r = runTool(c.args, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("finefax: in.tif: page 2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("finefax: in.tif: page 4: "), std::string::npos) << r.err;
  if (c.toStandardOutput) writeFile(dir.path("out.tif"), r.out);
  checkOutput(dir.path("out.tif"), written, c.args[0] == "--coding" ? c.args[1] : "mh");
}

const NumberingCase kNumberingCases[] = {
    {"ToAFile", {"in.tif", "out.tif"}, false},
    {"ToStandardOutput", {"in.tif", "-"}, true},
    {"AsGroup4", {"--coding", "mmr", "in.tif", "out.tif"}, false},
};

INSTANTIATE_TEST_SUITE_P(Outputs, NumberingTest, ::testing::ValuesIn(kNumberingCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CliTest, ExistingOutputIsReplaced) {
  const std::string in = goodInput();
  // The old content is no TIFF file, for which pageCount would give -1, so the count of 2 below
  // can only come from the new output.
  writeFile(dir.path("out.tif"), std::string(100000, 'x'));
  const RunResult r = runTool({in, "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(pageCount(dir.path("out.tif")), 2);
}

// Netpbm's decoder shares no code with libtiff: the Group 3 data must mean
// the same rows to it.
TEST_F(CliTest, OutputDecodesTheSameWithNetpbm) {
  PageSpec inputPage = page(1728, 9, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 7);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {inputPage}));
  ASSERT_EQ(runTool({"in.tif", "out.tif"}, dir.dir).status, 0);

  TIFF* tif = TIFFOpen(dir.path("out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  // Strip 0 is the whole page, since the tool writes one strip per page. The raw read returns the
  // coded bytes undecoded, which leaves the decoding to g3topbm.
  std::string strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)), '\0');
  ASSERT_GT(TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  TIFFClose(tif);
  writeFile(dir.path("strip.g3"), strip);
  // The output is stored with FILLORDER_LSB2MSB, the reverse of the bit order g3topbm takes by
  // default, hence -reversebits.
  const std::string command = "g3topbm -reversebits " + dir.path("strip.g3") + " > " + dir.path("strip.pbm");
  ASSERT_EQ(std::system(command.c_str()), 0) << "needs netpbm's g3topbm";

  const std::string pbm = readFile(dir.path("strip.pbm"));
  // The height is 18 because the 9 input rows at 98 lpi are doubled.
  const std::string header = "P4\n1728 18\n";
  ASSERT_EQ(pbm.substr(0, header.size()), header);
  const Rows expected = expectedRows({inputPage, Expect::Double, 196.0f, "", ""});
  std::string body;
  // Raw PBM packs eight pixels to a byte with 1 as black, like min-is-white rows, so the rows can
  // be joined and compared byte for byte: 18 rows of 216 bytes, 3888 in all.
  for (const Row& row : expected) body.append(row.begin(), row.end());
  EXPECT_EQ(pbm.substr(header.size()), body);
}

// A row that alternates pixel by pixel from a black first pixel has width + 1
// runs, one more than libtiff's decoder takes at a width that is a multiple
// of 32: every page written must still read back, with libtiff and with
// netpbm.
struct AlternatingCase {
  const char* name;
  std::vector<std::string> options;
  PageSpec inputPage;
  Rows expected;       // the output's rows; empty: not checked row for row
  const char* note;    // the page's own line, "" for none
  bool oneDimensional = true;  // netpbm's g3topbm reads 1-D data only
};

void PrintTo(const AlternatingCase& c, std::ostream* os) { *os << c.name; }

Row filled(uint32_t bytes, uint8_t value) { return Row(bytes, value); }

Row withFirst(Row row, uint8_t first) {
  row[0] = first;
  return row;
}

PageSpec alternatingPage(uint32_t width, float yRes, const Rows& rows) {
  PageSpec p;
  p.width = width;
  p.rows = static_cast<uint32_t>(rows.size());
  p.yResolution = yRes;
  p.data = rows;
  return p;
}

// A grey page already at fax size, so that its halftone spans the row.
PageSpec flatGrey(uint32_t width, uint32_t rows, uint8_t level) {
  PageSpec p;
  p.width = width;
  p.rows = rows;
  p.yResolution = 196.0f;
  p.bitsPerSample = 8;
  p.photometric = PHOTOMETRIC_MINISBLACK;
  p.data.assign(rows, Row(width, level));
  return p;
}

// A grey page of pixels alternating black and white, a checkerboard: what a
// halftone of a mid grey made of single pixels is.
PageSpec checkerGrey(uint32_t width, uint32_t rows, float yResolution) {
  PageSpec p = flatGrey(width, rows, 0);
  p.yResolution = yResolution;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) p.data[y][x] = (x + y) % 2 ? 255 : 0;
  return p;
}

const std::vector<AlternatingCase>& alternatingCases() {
  static const std::vector<AlternatingCase> cases{
      // 1728 and 2048: a multiple of 32. A row alternating from white
      // (0x55) already fits and is left alone.
      {"CheckerboardCopied", {},
       alternatingPage(1728, 196.0f, {filled(216, 0xAA), filled(216, 0x55), filled(216, 0xAA)}),
       {withFirst(filled(216, 0xAA), 0x2A), filled(216, 0x55), withFirst(filled(216, 0xAA), 0x2A)},
       "finefax: in.tif: page 1: 2 rows alternate pixel by pixel from a black first pixel, which libtiff's fax "
       "decoder cannot read; written with their first pixel white\n"},
      {"AlternatingRowDoubled", {},
       alternatingPage(2048, 98.0f, {filled(256, 0xAA)}),
       {withFirst(filled(256, 0xAA), 0x2A), withFirst(filled(256, 0xAA), 0x2A)},
       "finefax: in.tif: page 1: 2 rows alternate pixel by pixel from a black first pixel, which libtiff's fax "
       "decoder cannot read; written with their first pixel white\n"},
      // A row one pixel short of a broken byte: a black last pixel and no
      // second byte alternating fit as they are.
      {"AlternatingWithItsLastPairAlikeKept", {},
       alternatingPage(32, 196.0f, {Row{0xAA, 0xAA, 0xAA, 0xAB}}),
       {Row{0xAA, 0xAA, 0xAA, 0xAB}},
       "finefax: in.tif: page 1: 32 pixels wide, not a fax width (1728, 2048 or 2432); converted, but a fax "
       "machine may refuse or misprint it (-f fits it)\n"},
      // 1729 rounds up to 1760 runs: room for all 1730.
      {"WidthNotAMultipleOf32Kept", {},
       alternatingPage(1729, 196.0f, {Row(217, 0xAA)}),
       {withFirst(Row(217, 0xAA), 0xAA)},
       "finefax: in.tif: page 1: 1729 pixels wide, not a fax width (1728, 2048 or 2432); converted, but a fax "
       "machine may refuse or misprint it (-f fits it)\n"},
      // Rows that refer to the row above get twice the room: kept as they are.
      {"CheckerboardKeptIn2DGroup3", {"--coding", "mr"},
       alternatingPage(1728, 196.0f, {filled(216, 0xAA), filled(216, 0x55)}),
       {filled(216, 0xAA), filled(216, 0x55)}, "", false},
      {"CheckerboardKeptInGroup4", {"--coding", "mmr"},
       alternatingPage(1728, 196.0f, {filled(216, 0xAA), filled(216, 0x55)}),
       {filled(216, 0xAA), filled(216, 0x55)}, "", false},
      // A grey page halftoned whole, its pixels alternating (at fax size,
      // so that no scaling averages them to grey).
      {"FlatGreyHalftoned", {"-f", "-p"}, checkerGrey(1728, 64, 196.0f), {}, ""},
      {"FlatGreyHalftonedAtNormal", {"-f", "-p", "-c"}, checkerGrey(1728, 64, 98.0f), {}, ""},
  };
  return cases;
}

class AlternatingRowTest : public CliTest, public ::testing::WithParamInterface<AlternatingCase> {};

int decodeErrors = 0;
void countDecodeError(const char*, const char*, va_list) { ++decodeErrors; }

TEST_P(AlternatingRowTest, EveryRowReadsBackWithLibtiffAndNetpbm) {
  const AlternatingCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {c.inputPage}));
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"in.tif", "out.tif"});
  const RunResult r = runTool(args, dir.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  if (c.expected.empty()) {
    EXPECT_NE(r.err.find("from a black first pixel, which libtiff's fax decoder cannot read; written with their "
                         "first pixel white\n"),
              std::string::npos)
        << r.err;
  } else {
    EXPECT_EQ(r.err, c.note);
  }

  decodeErrors = 0;
  const TIFFErrorHandler before = TIFFSetErrorHandler(countDecodeError);
  TIFF* tif = TIFFOpen(dir.path("out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  const Rows rows = readRows(tif);
  std::string strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)), '\0');
  ASSERT_GT(TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  TIFFClose(tif);
  TIFFSetErrorHandler(before);
  EXPECT_EQ(decodeErrors, 0);
  if (!c.expected.empty()) {
    EXPECT_EQ(maskPadding(rows, width), maskPadding(c.expected, width));
  }

  if (!c.oneDimensional) return;
  writeFile(dir.path("strip.g3"), strip);
  // g3topbm complains of the missing end of page (RTC), which a TIFF strip
  // need not have, and decodes every row before it.
  const std::string command =
      "g3topbm -reversebits " + dir.path("strip.g3") + " > " + dir.path("strip.pbm") + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << "needs netpbm's g3topbm";
  const std::string pbm = readFile(dir.path("strip.pbm"));
  const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(rows.size()) + "\n";
  ASSERT_EQ(pbm.substr(0, header.size()), header);
  std::string body;
  for (const Row& row : maskPadding(rows, width)) body.append(row.begin(), row.end());
  EXPECT_EQ(pbm.substr(header.size()), body);
}

INSTANTIATE_TEST_SUITE_P(AlternatingRows, AlternatingRowTest, ::testing::ValuesIn(alternatingCases()),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The bundled real fax pages, converted as a user would and compared row for
// row with their own decoded rows.

struct SampleCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* file;
  // Runs the tool with -c. The mode and yResolution have to agree with it: form-fine.tif is halved
  // to 98 with it and copied at 196 without.
  bool compress;
  Expect mode;
  float yResolution;
};

const SampleCase kSampleCases[] = {
    {"NormalFormDoubled", "form-normal.tif", false, Expect::Double, 196.0f},
    {"FineFormHalved", "form-fine.tif", true, Expect::Halve, 98.0f},
    {"FineFormCopied", "form-fine.tif", false, Expect::Copy, 196.0f},
    {"ReceivedBlankPageDoubled", "blank-normal-rle.tif", false, Expect::Double, 196.0f},
};

class SampleTest : public CliTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleTest, ConvertsBitForBit) {
  const SampleCase& c = GetParam();
  const std::string in = std::string(FINEFAX_SAMPLES) + "/" + c.file;
  TIFF* tif = TIFFOpen(in.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  // Photometric is not read from the sample, so expectedRows decides on inverting by PageSpec's
  // default. The description stays "", so a sample whose output carries one would fail.
  ExpectedPage expected{PageSpec{}, c.mode, c.yResolution, "", ""};
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &expected.inputPage.width);
  expected.inputPage.data = readRows(tif);
  expected.inputPage.rows = static_cast<uint32_t>(expected.inputPage.data.size());
  const char* text = nullptr;
  // The text belongs to libtiff and is gone after TIFFClose, so it is copied first.
  // expected.dateTime only points into this string, which must therefore outlive checkOutput.
  const std::string dateTime = TIFFGetField(tif, TIFFTAG_DATETIME, &text) ? text : "";
  expected.dateTime = dateTime.c_str();
  TIFFClose(tif);

  std::vector<std::string> args{in, "out.tif"};
  if (c.compress) args.insert(args.begin(), "-c");
  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, 0);
  // Silence is part of the check: a sample of unusual width or resolution would draw a note and
  // fail here.
  EXPECT_EQ(r.err, "");
  checkOutput(dir.path("out.tif"), {expected});
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::ValuesIn(kSampleCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
