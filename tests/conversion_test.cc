// End-to-end tests of whole conversions: every output page is checked row
// for row and field for field, on generated files and on the real samples.
#include <cstdlib>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

namespace {

// Without -c every page ends at 196 lpi: normal pages are doubled, fine ones copied and the 392
// lpi page halved.
TEST_F(CliTest, MixedFileIsConvertedPageByPage) {
  PageSpec dated = page(1728, 7, 98.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 4);
  dated.dateTime = "2026:12:01 10:00:00";
  dated.description = "from the front desk";
  PageSpec g3TwoD = page(1728, 5, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1);
  // The two-dimensional coding must not carry over, as checkOutput wants Group3Options of 0.
  g3TwoD.group3Options = GROUP3OPT_2DENCODING;
  g3TwoD.fillOrder = FILLORDER_LSB2MSB;
  // 38.5 lines per centimetre is 97.79 per inch: normal. The output's own
  // XResolution and unit replace the input's.
  PageSpec metric = page(1728, 3, 38.5f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 3);
  // 80 per centimetre is 203.2 per inch, so an input value merely converted to inches would miss
  // the 204 that checkOutput wants.
  metric.xResolution = 80.0f;
  metric.resolutionUnit = RESUNIT_CENTIMETER;
  // The test gives texts to page 5 alone, yet pages 6 to 9 are expected to carry them too, and
  // pages 1 to 4 to have none: the texts of a page pass on to later pages without their own.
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
  // Comparing the whole of stderr also proves which pages go unnamed: page 3 at 200 lpi and page 4
  // at 97.79 lpi count as fax resolutions.
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 6: without a vertical resolution; converted, but a fax machine may refuse or "
            "misprint it\n"
            "finefax: in.tif: page 9: 801 pixels wide, not a fax width (1728, 2048 or 2432); converted, but a fax "
            "machine may refuse or misprint it\n");
  checkOutput(dir.path("out.tif"), pages);
}

TEST_F(CliTest, MixedFileIsBroughtDownUnderC) {
  // A 300 lpi page is copied in both places but declared by what came before: page 2 precedes any
  // merged page and gets 196, page 6 follows three of them and gets 98. Odd row counts test the
  // short last group: 7 rows halved give 4, and 9 rows merged by four give 3.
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
            "finefax: in.tif: page 2: at 300 lpi, not a fax resolution (98, 196 or 392 lpi); converted, but a fax "
            "machine may refuse or misprint it\n"
            "finefax: in.tif: page 3: 801 pixels wide, not a fax width (1728, 2048 or 2432); converted, but a fax "
            "machine may refuse or misprint it\n"
            "finefax: in.tif: page 6: at 300 lpi, not a fax resolution (98, 196 or 392 lpi); converted, but a fax "
            "machine may refuse or misprint it\n");
  checkOutput(dir.path("out.tif"), pages);
}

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
