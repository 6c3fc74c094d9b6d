// End-to-end tests of --check: every page is converted as for a real
// output, nothing is written anywhere, and the status says whether the file
// is sendable as it stands (0), once converted (1), or not whole (2).
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"
#include "pdf_fixture.h"

namespace {

PageSpec fine() { return page(1728, 4, 196.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1); }

PageSpec letter() {
  PageSpec p = page(2550, 8, 300.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 5);
  p.xResolution = 300.0f;
  return p;
}

// A fax page of one row of pixels alternating from black: Group 3's
// one-dimensional coding writes its first pixel white (libtiff's decoder
// could not read it back), a change to the page.
PageSpec alternating() {
  PageSpec p = page(1728, 1, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 8);
  p.data = {Row(216, 0xAA)};
  return p;
}

PageSpec grey() {
  PageSpec p = page(16, 2, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 6);
  p.bitsPerSample = 8;
  return p;
}

// A few bytes a third of the way into the first page's data flipped.
void damageFirstStrip(const std::string& path) {
  std::string bytes = readFile(path);
  const uint32_t start = read32(bytes, valuesAt(bytes, 0, TIFFTAG_STRIPOFFSETS));
  const uint32_t size = read32(bytes, valuesAt(bytes, 0, TIFFTAG_STRIPBYTECOUNTS));
  for (uint32_t i = start + size / 3; i < start + size / 3 + 6; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  writeFile(path, bytes);
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

struct CheckCase {
  const char* name;
  std::vector<PageSpec> pages;
  std::vector<std::string> options;  // before the input
  bool damaged;                      // the first page's data damaged
  int status;
  std::string err;  // the tool's own lines
};

const CheckCase kCheckCases[] = {
    // Group 3 or 4 at a fax width and resolution, copied row for row.
    {"FaxPagesAsTheyStand",
     {fine(), page(2048, 3, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 2)},
     {},
     false,
     0,
     "finefax: in.tif: page 1: 1728x4 at 204x196 dpi (fine): a fax page as it stands, 1254 bytes, 0.7 s at "
     "14,400 bit/s\n"
     "finefax: in.tif: page 2: 2048x3 at 204x196 dpi (fine): a fax page as it stands, 1144 bytes, 0.6 s at "
     "14,400 bit/s\n"
     "finefax: in.tif: 2 pages, 2398 bytes, 1.3 s at 14,400 bit/s\n"
     "finefax: in.tif: sendable as it stands\n"},
    // Converting doubles a normal page: it needs converting, unless -c
    // asks for normal pages.
    {"NormalPageIsDoubled",
     {fine(), page(1728, 2, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 3)},
     {},
     false,
     1,
     "finefax: in.tif: page 1: 1728x4 at 204x196 dpi (fine): a fax page as it stands, 1254 bytes, 0.7 s at "
     "14,400 bit/s\n"
     "finefax: in.tif: page 2: 1728x2 at 204x98 dpi (normal) -> doubled to 4 rows (G3 1D, 204x196), 1323 bytes, "
     "0.7 s at 14,400 bit/s\n"
     "finefax: in.tif: 2 pages, 2577 bytes, 1.4 s at 14,400 bit/s\n"
     "finefax: in.tif: sendable once converted (1 of 2 pages)\n"},
    {"NormalPageUnderC",
     {page(1728, 2, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 3)},
     {"-c"},
     false,
     0,
     "finefax: in.tif: page 1: 1728x2 at 204x98 dpi (normal): a fax page as it stands, 662 bytes, 0.4 s at 14,400 "
     "bit/s\n"
     "finefax: in.tif: 1 page, 662 bytes, 0.4 s at 14,400 bit/s\n"
     "finefax: in.tif: sendable as it stands\n"},
    // Rows a fax stack does not read as they are stored.
    {"UncompressedFaxPage",
     {page(1728, 4, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 4)},
     {},
     false,
     1,
     "finefax: in.tif: page 1: 1728x4 at 204x196 dpi (fine) -> copied, 4 rows (G3 1D, 204x196), 1313 bytes, 0.7 s "
     "at 14,400 bit/s\n"
     "finefax: in.tif: 1 page, 1313 bytes, 0.7 s at 14,400 bit/s\n"
     "finefax: in.tif: sendable once converted (1 of 1 page)\n"},
    {"RowWrittenWithItsFirstPixelWhite",
     {alternating()},
     {},
     false,
     1,
     "finefax: in.tif: page 1: 1728x1 at 204x196 dpi (fine) -> copied, 1 rows (G3 1D, 204x196), 973 bytes, 0.5 s at "
     "14,400 bit/s\n"
     "finefax: in.tif: page 1: 1 row alternates pixel by pixel from a black first pixel, which libtiff's fax "
     "decoder cannot read; written with its first pixel white\n"
     "finefax: in.tif: 1 page, 973 bytes, 0.5 s at 14,400 bit/s\n"
     "finefax: in.tif: sendable once converted (1 of 1 page)\n"},
    // Converting without -f would copy it row for row, and it would still
    // be no fax page.
    {"NoFaxPageWithoutFit",
     {fine(), letter()},
     {},
     false,
     2,
     "finefax: in.tif: page 1: 1728x4 at 204x196 dpi (fine): a fax page as it stands, 1254 bytes, 0.7 s at "
     "14,400 bit/s\n"
     "finefax: in.tif: page 2: 2550x8 at 300x300 dpi (not a fax resolution) -> copied, 8 rows (G3 1D, 204x196), "
     "3801 bytes, 2.1 s at 14,400 bit/s\n"
     "finefax: in.tif: page 2: 2550 pixels wide, not a fax width (1728, 2048 or 2432), and at 300x300 dpi, not a "
     "fax resolution (98, 196 or 392 lines per inch); no fax page, so not sendable (-f fits it)\n"
     "finefax: in.tif: 2 pages, 5055 bytes, 2.8 s at 14,400 bit/s\n"
     "finefax: in.tif: not sendable whole\n"},
    {"NoFaxPageFitted",
     {fine(), letter()},
     {"-f"},
     false,
     1,
     "finefax: in.tif: page 1: 1728x4 at 204x196 dpi (fine): a fax page as it stands, 1254 bytes, 0.7 s at "
     "14,400 bit/s\n"
     // The page's noise bytes are a dither's fine texture.
     "finefax: in.tif: page 2: 2550x8 at 300x300 dpi -> scaled to 1728x5, 6 % of it dithered, halftoned anew from "
     "its grey (G3 1D, 204x196), 1685 bytes, 0.9 s at 14,400 bit/s\n"
     "finefax: in.tif: 2 pages, 2939 bytes, 1.6 s at 14,400 bit/s\n"
     "finefax: in.tif: sendable once converted (1 of 2 pages)\n"},
    {"GreyPageWithoutFit",
     {fine(), grey()},
     {},
     false,
     2,
     "finefax: in.tif: page 1: 1728x4 at 204x196 dpi (fine): a fax page as it stands, 1254 bytes, 0.7 s at "
     "14,400 bit/s\n"
     "finefax: in.tif: page 2: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted (-f "
     "converts it)\n"
     "finefax: in.tif: 1 page, 1254 bytes, 0.7 s at 14,400 bit/s\n"
     "finefax: in.tif: not sendable whole\n"},
    // A fax page as stored, but its data damaged: converting would lose
    // what the damage hides.
    {"DamagedFaxPage",
     {page(1728, 40, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 7), fine()},
     {},
     true,
     2,
     "finefax: in.tif: page 1: 1728x40 at 204x196 dpi (fine) -> copied, 40 rows (G3 1D, 204x196), 4326 bytes, 2.4 "
     "s at 14,400 bit/s\n"
     "finefax: in.tif: page 1: 15 of 40 rows damaged (their data is corrupt); not sendable whole\n"
     "finefax: in.tif: page 2: 1728x4 at 204x196 dpi (fine): a fax page as it stands, 1254 bytes, 0.7 s at "
     "14,400 bit/s\n"
     "finefax: in.tif: 15 more messages from libtiff not shown (at most 10 are shown a run)\n"
     "finefax: in.tif: 2 pages, 5580 bytes, 3.1 s at 14,400 bit/s\n"
     "finefax: in.tif: not sendable whole\n"},
};

class CheckTest : public CliTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, SaysWhetherTheFileIsSendableAndWritesNothing) {
  const CheckCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), c.pages));
  if (c.damaged) damageFirstStrip(dir.path("in.tif"));
  std::vector<std::string> args = c.options;
  args.insert(args.begin(), "--check");
  args.push_back("in.tif");

  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(ownLines(r.err), c.err);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(entries(dir.dir), std::vector<std::string>{"in.tif"});
}

INSTANTIATE_TEST_SUITE_P(Check, CheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// What --check says of a page that needs converting is what -v says when
// it is converted: the same page loop, into an output that keeps nothing.
TEST_F(CliTest, CheckSaysWhatConvertingWould) {
  std::vector<PageSpec> pages{page(1728, 3, 98.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1), letter(), grey(),
                              page(2432, 5, 392.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 2)};
  pages[2].data.assign(2, Row(16, 200));
  // Enough pages that the check's output links many directories, as a
  // real file's.
  for (uint32_t i = 0; i < 200; ++i) pages.push_back(page(1728, 1, 196.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, i));
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), pages));
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-f"}, {"-f", "-c"}}) {
    SCOPED_TRACE(options.back());
    std::vector<std::string> convert = options;
    convert.insert(convert.end(), {"-v", "in.tif", "out.tif"});
    std::vector<std::string> check = options;
    check.insert(check.end(), {"--check", "in.tif"});
    const RunResult converted = runTool(convert, dir.dir);
    const RunResult checked = runTool(check, dir.dir);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(checked.status, 1) << checked.err;
    EXPECT_EQ(checked.err, converted.err + "finefax: in.tif: sendable once converted (204 of 204 pages)\n");
  }
}

// A document of another kind is never sendable as it stands: every page of
// it is drawn anew on a fax page. One that cannot be opened sends nothing.
struct DocumentCase {
  const char* name;
  std::string bytes;
  int status;
  const char* verdict;  // the last line
};

const DocumentCase kDocumentCases[] = {
    {"PdfPages", makePdf({PdfPageSpec{}, PdfPageSpec{}}), 1,
     "finefax: in.pdf: sendable once converted (2 of 2 pages)\n"},
    {"DamagedPdf", "%PDF-1.4\nnothing of a document here\n", 2, "finefax: in.pdf: not sendable whole\n"},
};

class DocumentCheckTest : public CliTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(DocumentCheckTest, NeedsConverting) {
  const DocumentCase& c = GetParam();
  writeFile(dir.path("in.pdf"), c.bytes);
  const RunResult r = runTool({"--check", "in.pdf"}, dir.dir);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(endsWith(r.err, c.verdict)) << r.err;
  EXPECT_EQ(r.err.find("as it stands"), std::string::npos) << r.err;
  EXPECT_EQ(entries(dir.dir), std::vector<std::string>{"in.pdf"});
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentCheckTest, ::testing::ValuesIn(kDocumentCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Input that cannot be checked follows: it ends as converting would.

struct UncheckableCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // followed by the usage lines
};

const UncheckableCase kUncheckableCases[] = {
    {"NoInput", {"--check"}, 255, "finefax: no operands; input expected (--check writes nothing)\n"},
    {"OutputOperand", {"--check", "in.tif", "out.tif"}, 255,
     "finefax: 2 operands; input expected (--check writes nothing)\n"},
    {"MissingInput", {"--check", "missing.tif"}, 255,
     "finefax: missing.tif: cannot open the input file: No such file or directory\n"},
    {"NotTiff", {"--check", "text.tif"}, 255,
     "finefax: text.tif: not a TIFF, PDF, JPEG or PNG file\n"},
};

class UncheckableTest : public CliTest, public ::testing::WithParamInterface<UncheckableCase> {};

TEST_P(UncheckableTest, EndsAsConvertingWould) {
  const UncheckableCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {fine()}));
  writeFile(dir.path("text.tif"), "this is not a TIFF file\n");
  const RunResult r = runTool(c.args, dir.dir);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(endsWith(r.err, c.err + kUsage)) << r.err;
  EXPECT_EQ(ownLines(r.err), c.err);
  EXPECT_FALSE(exists(dir.path("out.tif")));
}

INSTANTIATE_TEST_SUITE_P(Uncheckable, UncheckableTest, ::testing::ValuesIn(kUncheckableCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
