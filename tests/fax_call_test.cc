// End-to-end through a fax stack: the tool's output is sent in a simulated
// call between two spandsp terminals, and what the far end received is
// compared row for row with what the tool was given. Two decoders agreeing
// on the output does not show that a fax machine accepts its page
// description (width, resolution, fill order, Group 3 options) and carries
// it intact; this does.
#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"
#include "fax_call.h"

namespace {

// A page as the receiving terminal filed it, read back with libtiff from
// the file's own fields (its coding, fill order and units are spandsp's
// choice, not the tool's).
struct ReceivedPage {
  uint32_t width = 0;
  double xDpi = 0;
  double yLpi = 0;
  Rows rows;  // WhiteIsZero, padding bits cleared
};

std::vector<ReceivedPage> receivedPages(const std::string& path) {
  std::vector<ReceivedPage> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    ReceivedPage p;
    float xRes = 0, yRes = 0;
    uint16_t unit = RESUNIT_INCH, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xRes);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yRes);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    p.xDpi = xRes * perInch;
    p.yLpi = yRes * perInch;
    p.rows = readRows(tif);
    if (photometric == PHOTOMETRIC_MINISBLACK) {
      for (Row& row : p.rows) row = invertRow(row);
    }
    p.rows = maskPadding(p.rows, p.width);
    pages.push_back(p);
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return pages;
}

// Index of the first row that differs, or of the first row one side lacks;
// -1 when they are the same. (Printing two whole pages helps no one.)
long firstDifference(const Rows& a, const Rows& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t r = 0; r < common; ++r) {
    if (a[r] != b[r]) return static_cast<long>(r);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(common);
}

// Calls that must go through: every fax width, the tool's three ways with a
// page, several pages in one call, with and without error correction.

struct CallCase {
  const char* name;
  bool compress;       // -c
  const char* coding;  // --coding: mh, mr or mmr
  // The input: generated pages, or a bundled sample whose one page is
  // described by pages[0] (mode and declared resolution; its rows are read
  // from the file).
  const char* sample;
  std::vector<ExpectedPage> pages;
};

// Width and resolution change from page to page, so the terminals
// negotiate anew between pages.
const std::vector<ExpectedPage> kMixedPages{
    {page(1728, 6, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 4), Expect::Double, 196.0f, "", ""},
    {page(2432, 5, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 5), Expect::Copy, 196.0f, "", ""},
    {page(2048, 7, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 6), Expect::Double, 196.0f, "", ""},
    {page(1728, 4, 0.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 7), Expect::Copy, 196.0f, "", ""}};

const CallCase kCallCases[] = {
    {"NormalDoubled", false, "mh", nullptr,
     {{page(1728, 8, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1), Expect::Double, 196.0f, "", ""}}},
    {"FineCopied", false, "mh", nullptr,
     {{page(2048, 8, 196.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 2), Expect::Copy, 196.0f, "", ""}}},
    // An odd row count: the last row goes out merged with white.
    {"FineHalvedUnderC", true, "mh", nullptr,
     {{page(2432, 9, 196.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 3), Expect::Halve, 98.0f, "", ""}}},
    {"MixedFile", false, "mh", nullptr,
     kMixedPages},
    // The same pages coded two-dimensionally and as Group 4: the sending
    // terminal decodes the file and codes the line as the call agreed.
    {"MixedFileAsMr", false, "mr", nullptr,
     kMixedPages},
    {"MixedFileAsMmr", false, "mmr", nullptr,
     kMixedPages},
    {"MixedFileUnderC", true, "mh", nullptr,
     {{page(2048, 6, 98.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 8), Expect::Copy, 98.0f, "", ""},
      {page(1728, 7, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 9), Expect::Halve, 98.0f, "", ""},
      {page(2432, 4, 98.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 10), Expect::Copy, 98.0f, "", ""}}},
    // Real pages: a scanned form, 1728 x 1100 at 98 lpi and 1728 x 2200 at 196.
    {"SampleFormDoubled", false, "mh", "form-normal.tif", {{PageSpec{}, Expect::Double, 196.0f, "", ""}}},
    {"SampleFormHalvedUnderC", true, "mh", "form-fine.tif", {{PageSpec{}, Expect::Halve, 98.0f, "", ""}}},
    {"SampleFormAsMr", false, "mr", "form-fine.tif", {{PageSpec{}, Expect::Copy, 196.0f, "", ""}}},
};

// A failure names its case, not its bytes.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class FaxCallTest : public CliTest, public ::testing::WithParamInterface<std::tuple<CallCase, bool>> {};

TEST_P(FaxCallTest, EveryPageArrivesRowForRow) {
  const CallCase& c = std::get<0>(GetParam());
  const bool ecm = std::get<1>(GetParam());
  std::vector<ExpectedPage> pages = c.pages;
  std::string in = "in.tif";
  if (c.sample != nullptr) {
    in = std::string(FINEFAX_SAMPLES) + "/" + c.sample;
    TIFF* tif = TIFFOpen(in.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    PageSpec& inputPage = pages[0].inputPage;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &inputPage.width);
    inputPage.data = readRows(tif);
    inputPage.rows = static_cast<uint32_t>(inputPage.data.size());
    TIFFClose(tif);
  } else {
    ASSERT_TRUE(writeTiff(dir.path(in), specsOf(pages)));
  }
  std::vector<std::string> args{in, "out.tif"};
  if (c.compress) args.insert(args.begin(), "-c");
  args.insert(args.begin(), {"--coding", c.coding});
  const RunResult r = runTool(args, dir.dir);
  ASSERT_EQ(r.status, 0) << r.err;

  const CallResult call = faxCall(dir.path("out.tif"), dir.path("received.tif"), ecm);
  ASSERT_TRUE(call.ended) << "no end to the call after " << call.lineSeconds << " s of line time\n" << call.log;
  EXPECT_EQ(completionText(call.senderCode), completionText(T30_ERR_OK)) << call.log;
  EXPECT_EQ(completionText(call.receiverCode), completionText(T30_ERR_OK)) << call.log;
  // Error correction must really have been used when offered, and not
  // otherwise: the two modes carry the page differently.
  EXPECT_EQ(call.senderEcm, ecm);
  EXPECT_EQ(call.receiverEcm, ecm);
  EXPECT_EQ(call.pagesSent, static_cast<int>(pages.size()));
  EXPECT_EQ(call.pagesReceived, static_cast<int>(pages.size()));
  RecordProperty("lineSeconds", std::to_string(call.lineSeconds));
  RecordProperty("pages", static_cast<int>(pages.size()));

  const std::vector<ReceivedPage> received = receivedPages(dir.path("received.tif"));
  ASSERT_EQ(received.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const ExpectedPage& p = pages[i];
    const Rows expected = expectedRows(p);
    EXPECT_EQ(received[i].width, p.inputPage.width);
    // The resolution codes the terminals agreed on, as the far end filed
    // them.
    EXPECT_NEAR(received[i].xDpi, 204.0, 2.0);
    EXPECT_NEAR(received[i].yLpi, p.yResolution, 2.0);
    EXPECT_EQ(received[i].rows.size(), expected.size());
    EXPECT_EQ(firstDifference(received[i].rows, expected), -1) << "the first row that differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, FaxCallTest,
                         ::testing::Combine(::testing::ValuesIn(kCallCases), ::testing::Bool()),
                         [](const auto& paramInfo) {
                           return std::string(std::get<0>(paramInfo.param).name) +
                                  (std::get<1>(paramInfo.param) ? "WithEcm" : "WithoutEcm");
                         });

// Pages that are not fax geometry: the tool converts them, and warns about
// exactly the pages a fax machine refuses or prints at a height other than
// the page's own.

struct GeometryCase {
  const char* name;
  uint32_t width;
  float yResolution;  // 0: no resolution fields
  int senderCode;     // how the sending terminal's call ends
};

const GeometryCase kGeometryCases[] = {
    {"A4Width", 1728, 98.0f, T30_ERR_OK},
    {"B4Width", 2048, 196.0f, T30_ERR_OK},
    {"A3Width", 2432, 98.0f, T30_ERR_OK},
    {"SuperfineA4Width", 1728, 392.0f, T30_ERR_OK},
    {"NarrowScan", 800, 98.0f, T30_ERR_NOSIZESUPPORT},
    {"A4At300Dpi", 2480, 300.0f, T30_ERR_NOSIZESUPPORT},
    {"OddWidth", 1000, 196.0f, T30_ERR_NOSIZESUPPORT},
    // Fax widths at other horizontal resolutions (R4 and R16): the output
    // says 204 dpi, at which these are no fax width.
    {"A4WidthAtR4", 864, 98.0f, T30_ERR_NOSIZESUPPORT},
    {"A4WidthAtR16", 3456, 392.0f, T30_ERR_NOSIZESUPPORT},
    // The terminal sees only the output's page description, in which every
    // page is declared at 98 or 196 lines per inch: it never refuses a page
    // for the resolution it had on input. Such a page is sent, and printed
    // at the wrong height (or at a height nobody can know, without one).
    {"FaxWidthAt300Lpi", 1728, 300.0f, T30_ERR_OK},
    {"FaxWidthAt72Lpi", 1728, 72.0f, T30_ERR_OK},
    {"FaxWidthWithoutResolution", 1728, 0.0f, T30_ERR_OK},
};

constexpr char kGeometryWarning[] = "a fax machine may refuse or misprint it (-f fits it)\n";

// Whether `err` holds the tool's warning line for page 1 of in.tif.
bool warnedAboutPageOne(const std::string& err) {
  const std::string own = ownLines(err);
  for (size_t at = 0; at < own.size();) {
    const size_t newline = own.find('\n', at);
    const size_t end = newline == std::string::npos ? own.size() : newline + 1;
    const std::string line = own.substr(at, end - at);
    if (line.rfind("finefax: in.tif: page 1: ", 0) == 0 && endsWith(line, kGeometryWarning)) return true;
    at = end;
  }
  return false;
}

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class FaxGeometryTest : public CliTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(FaxGeometryTest, ToolWarnsExactlyForPagesTheTerminalRefusesOrMisprints) {
  const GeometryCase& c = GetParam();
  constexpr uint32_t kRows = 4;
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {page(c.width, kRows, c.yResolution, COMPRESSION_NONE,
                                                   PHOTOMETRIC_MINISWHITE, 1)}));
  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  // The page is converted as documented, whatever its geometry.
  ASSERT_EQ(r.status, 0) << r.err;

  const CallResult call = faxCall(dir.path("out.tif"), dir.path("received.tif"), false);
  ASSERT_TRUE(call.ended) << "no end to the call after " << call.lineSeconds << " s of line time\n" << call.log;
  EXPECT_EQ(completionText(call.senderCode), completionText(c.senderCode)) << call.log;
  const bool refused = call.senderCode != T30_ERR_OK;
  EXPECT_EQ(call.pagesReceived, refused ? 0 : 1);
  bool misprinted = false;
  if (!refused) {
    const std::vector<ReceivedPage> received = receivedPages(dir.path("received.tif"));
    ASSERT_EQ(received.size(), 1u);
    // Printed height in inches against the page's own; a page without a
    // resolution has no height of its own to keep.
    const double printed = static_cast<double>(received[0].rows.size()) / received[0].yLpi;
    const double own = c.yResolution > 0 ? kRows / static_cast<double>(c.yResolution) : 0;
    misprinted = own == 0 || std::abs(printed - own) > 0.03 * own;
  }
  EXPECT_EQ(warnedAboutPageOne(r.err), refused || misprinted) << "the tool said:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Geometry, FaxGeometryTest, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A page as an office prints it to a file: A4 at 300 dpi, text-like bars
// down the page. The terminal refuses it as the tool converts it plainly;
// fitted with -f it is a fax page, received row for row, at its true size.
TEST_F(CliTest, FittedA4At300DpiPageIsReceived) {
  constexpr uint32_t kWidth = 2480, kRows = 3508;
  PageSpec a4 = page(kWidth, kRows, 300.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0);
  a4.xResolution = 300.0f;
  a4.data.assign(kRows, Row(kWidth / 8, 0));
  for (uint32_t y = 300; y < kRows - 300; y += 50) {
    for (uint32_t dy = 0; dy < 24; ++dy) {
      for (uint32_t x = 300 + y % 7; x < kWidth - 300; x += 13) a4.data[y + dy][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {a4}));

  RunResult r = runTool({"in.tif", "plain.tif"}, dir.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  CallResult call = faxCall(dir.path("plain.tif"), dir.path("received-plain.tif"), false);
  ASSERT_TRUE(call.ended) << call.log;
  EXPECT_EQ(completionText(call.senderCode), completionText(T30_ERR_NOSIZESUPPORT)) << call.log;
  EXPECT_EQ(call.pagesReceived, 0);

  r = runTool({"-f", "in.tif", "fitted.tif"}, dir.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  call = faxCall(dir.path("fitted.tif"), dir.path("received.tif"), false);
  ASSERT_TRUE(call.ended) << "no end to the call after " << call.lineSeconds << " s of line time\n" << call.log;
  EXPECT_EQ(completionText(call.senderCode), completionText(T30_ERR_OK)) << call.log;
  EXPECT_EQ(completionText(call.receiverCode), completionText(T30_ERR_OK)) << call.log;
  ASSERT_EQ(call.pagesReceived, 1);
  const std::vector<ReceivedPage> received = receivedPages(dir.path("received.tif"));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].width, 1728u);
  EXPECT_NEAR(received[0].xDpi, 204.0, 2.0);
  EXPECT_NEAR(received[0].yLpi, 196.0, 2.0);
  // It prints as long as the page is: 11.69 in.
  EXPECT_NEAR(static_cast<double>(received[0].rows.size()) / received[0].yLpi, kRows / 300.0, 0.01);
  TIFF* tif = TIFFOpen(dir.path("fitted.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  const Rows sent = maskPadding(readRows(tif), 1728);
  TIFFClose(tif);
  EXPECT_EQ(firstDifference(received[0].rows, sent), -1) << "the first row that differs";
}

}  // namespace
