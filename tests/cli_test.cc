// End-to-end tests: the built binary, run in a fresh folder per case, judged
// by its exit status, its standard error and the file it leaves.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "run_tool.h"
#include "tiff_fixture.h"

namespace {

const char kUsage[] = "usage: finefax  [ -c ] input output\n";

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

int pageCount(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return -1;
  int n = 0;
  do ++n;
  while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return n;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class CliTest : public ::testing::Test {
 protected:
  // A small valid two-page input.
  std::string goodInput() {
    PageSpec page;
    EXPECT_TRUE(writeTiff(dir.path("in.tif"), {page, page}));
    return "in.tif";
  }
  TempDir dir;
};

// Usage errors and files that cannot be opened follow. None of them may
// create the output.

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "IN": a good input; "OUT": the output
  int status;
  std::string errContains;  // and stderr ends with the usage text when `usage`
  bool usage;
};

const UsageCase kUsageCases[] = {
    {"NoArguments", {}, 255, "", true},
    {"OnlyC", {"-c"}, 255, "", true},
    {"UnknownOption", {"-x", "IN", "OUT"}, 255, "invalid option -- 'x'", true},
    {"MissingInput", {"missing.tif", "OUT"}, 255, "missing.tif", true},
    {"InputNotTiff", {"text.tif", "OUT"}, 255, "text.tif", true},
    {"InputEmpty", {"empty.tif", "OUT"}, 255, "empty.tif", true},
    {"InputIsDirectory", {"folder", "OUT"}, 255, "folder", true},
    {"SingleOperand", {"IN"}, 254, "", true},
    {"OutputFolderMissing", {"IN", "nowhere/out.tif"}, 254, "finefax: nowhere/out.tif: cannot open", false},
    {"OutputIsDirectory", {"IN", "folder"}, 254, "finefax: folder: cannot open", false},
};

class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, EndsWithItsStatusAndCreatesNothing) {
  const UsageCase& c = GetParam();
  const std::string in = goodInput();
  writeFile(dir.path("text.tif"), "this is not a TIFF file\n");
  writeFile(dir.path("empty.tif"), "");
  std::filesystem::create_directory(dir.path("folder"));
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? "out.tif" : a);

  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, c.status);
  EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
  if (c.usage) {
    EXPECT_TRUE(endsWith(r.err, kUsage)) << r.err;
  }
  if (c.errContains.empty() && c.usage) {
    EXPECT_EQ(r.err, kUsage);
  }
  EXPECT_FALSE(exists(dir.path("out.tif")));
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Usage, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The output naming the input follows: it must never be truncated.

struct SameFileCase {
  const char* name;
  const char* output;  // how the output operand reaches in.tif
  const char* makeLink;  // "symlink", "hardlink" or ""
};

const SameFileCase kSameFileCases[] = {
    {"SamePath", "in.tif", ""},
    {"OtherPath", "./sub/../in.tif", ""},
    {"SymbolicLink", "link.tif", "symlink"},
    {"HardLink", "link.tif", "hardlink"},
};

class SameFileTest : public CliTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, IsRefusedAndTheInputIsUntouched) {
  const SameFileCase& c = GetParam();
  const std::string in = goodInput();
  std::filesystem::create_directory(dir.path("sub"));
  if (std::string(c.makeLink) == "symlink") std::filesystem::create_symlink("in.tif", dir.path("link.tif"));
  if (std::string(c.makeLink) == "hardlink") std::filesystem::create_hard_link(dir.path("in.tif"), dir.path("link.tif"));
  const std::string before = readFile(dir.path("in.tif"));

  const RunResult r = runTool({in, c.output}, dir.dir);
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.err, std::string("finefax: ") + c.output + ": is the input file; refusing to overwrite it\n");
  EXPECT_EQ(readFile(dir.path("in.tif")), before);
}

INSTANTIATE_TEST_SUITE_P(SameFile, SameFileTest, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole conversions follow: every output page is checked row for row and
// field for field.

enum class Expect { Copy, Double, Halve };

struct ExpectedPage {
  PageSpec inputPage;
  Expect mode;
  float yResolution;  // declared on the output page
  const char* dateTime;
  const char* description;
};

Rows expectedRows(const ExpectedPage& p) {
  Rows in = maskPadding(specRows(p.inputPage), p.inputPage.width);
  if (p.inputPage.photometric == PHOTOMETRIC_MINISBLACK) {
    for (Row& row : in) row = maskPadding({invertRow(row)}, p.inputPage.width)[0];
  }
  Rows out;
  for (size_t r = 0; r < in.size(); ++r) {
    if (p.mode == Expect::Halve) {
      out.push_back(r + 1 < in.size() ? orRows(in[r], in[r + 1]) : in[r]);
      ++r;
    } else {
      out.push_back(in[r]);
      if (p.mode == Expect::Double) out.push_back(in[r]);
    }
  }
  return out;
}

PageSpec page(uint32_t width, uint32_t rows, float yRes, uint16_t compression, uint16_t photometric,
              uint32_t seed) {
  PageSpec p;
  p.width = width;
  p.rows = rows;
  p.yResolution = yRes;
  p.compression = compression;
  p.photometric = photometric;
  p.seed = seed;
  return p;
}

void checkOutput(const std::string& path, const std::vector<ExpectedPage>& pages) {
  const std::set<uint16_t> kFields{256, 257, 258, 259, 262, 266, 270, 273, 277,
                                   278, 279, 282, 283, 284, 292, 296, 306};
  const std::vector<DirectoryInfo> dirs = directories(readFile(path));
  ASSERT_EQ(dirs.size(), pages.size());
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const ExpectedPage& p = pages[i];
    EXPECT_EQ(std::set<uint16_t>(dirs[i].tags.begin(), dirs[i].tags.end()), kFields);
    ASSERT_TRUE(TIFFSetDirectory(tif, static_cast<tdir_t>(i)));
    uint32_t width = 0, length = 0, rowsPerStrip = 0, g3 = 99;
    uint16_t compression = 0, photometric = 9, fill = 0, unit = 0, planar = 0, bps = 0, spp = 0;
    float xRes = 0, yRes = 0;
    const char* dateTime = nullptr;
    const char* description = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &g3);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xRes);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yRes);
    TIFFGetField(tif, TIFFTAG_DATETIME, &dateTime);
    TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description);
    const Rows expected = expectedRows(p);
    EXPECT_EQ(width, p.inputPage.width);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(rowsPerStrip, expected.size());
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX3);
    EXPECT_EQ(g3, 0u);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(fill, FILLORDER_LSB2MSB);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(bps, 1);
    EXPECT_EQ(spp, 1);
    EXPECT_EQ(xRes, 204.0f);
    EXPECT_EQ(yRes, p.yResolution);
    EXPECT_STREQ(dateTime, p.dateTime);
    EXPECT_STREQ(description, p.description);
    EXPECT_EQ(maskPadding(readRows(tif), p.inputPage.width), expected);
  }
  TIFFClose(tif);
}

std::vector<PageSpec> specsOf(const std::vector<ExpectedPage>& pages) {
  std::vector<PageSpec> inputPages;
  for (const ExpectedPage& p : pages) inputPages.push_back(p.inputPage);
  return inputPages;
}

TEST_F(CliTest, MixedFileIsConvertedPageByPage) {
  PageSpec dated = page(1728, 7, 98.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 4);
  dated.dateTime = "2026:12:01 10:00:00";
  dated.description = "from the front desk";
  PageSpec g3TwoD = page(1728, 5, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1);
  g3TwoD.group3Options = GROUP3OPT_2DENCODING;
  g3TwoD.fillOrder = FILLORDER_LSB2MSB;
  // Only YResolution decides; the unit is not looked at, and the output's
  // own XResolution and unit replace the input's.
  PageSpec metric = page(17, 3, 98.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 3);
  metric.xResolution = 200.0f;
  metric.resolutionUnit = RESUNIT_CENTIMETER;
  const std::vector<ExpectedPage> pages{
      {g3TwoD, Expect::Double, 196.0f, "", ""},
      {page(801, 6, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 2), Expect::Copy, 196.0f, "", ""},
      {page(17, 3, 200.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 3), Expect::Copy, 196.0f, "", ""},
      {metric, Expect::Double, 196.0f, "", ""},
      {dated, Expect::Double, 196.0f, "2026:12:01 10:00:00", "from the front desk"},
      {page(1728, 5, 0.0f, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 5), Expect::Copy, 196.0f,
       "2026:12:01 10:00:00", "from the front desk"},
      {page(2048, 4, 98.0f, COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE, 6), Expect::Double, 196.0f,
       "2026:12:01 10:00:00", "from the front desk"},
  };
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), specsOf(pages)));
  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  checkOutput(dir.path("out.tif"), pages);
}

TEST_F(CliTest, MixedFileIsHalvedUnderC) {
  const std::vector<ExpectedPage> pages{
      {page(1728, 4, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1), Expect::Copy, 98.0f, "", ""},
      {page(200, 3, 200.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2), Expect::Copy, 196.0f, "", ""},
      {page(801, 7, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 3), Expect::Halve, 98.0f, "", ""},
      {page(1728, 8, 196.0f, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 4), Expect::Halve, 98.0f, "", ""},
      // After a halved page every page is declared at 98.
      {page(64, 3, 200.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 5), Expect::Copy, 98.0f, "", ""},
  };
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), specsOf(pages)));
  // -c after the operands is honoured too; a third operand is ignored.
  const RunResult r = runTool({"in.tif", "out.tif", "-c", "extra.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  checkOutput(dir.path("out.tif"), pages);
  EXPECT_FALSE(exists(dir.path("extra.tif")));
}

TEST_F(CliTest, ExistingOutputIsReplaced) {
  const std::string in = goodInput();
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
  std::string strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)), '\0');
  ASSERT_GT(TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  TIFFClose(tif);
  writeFile(dir.path("strip.g3"), strip);
  const std::string command = "g3topbm -reversebits " + dir.path("strip.g3") + " > " + dir.path("strip.pbm");
  ASSERT_EQ(std::system(command.c_str()), 0) << "needs netpbm's g3topbm";

  const std::string pbm = readFile(dir.path("strip.pbm"));
  const std::string header = "P4\n1728 18\n";
  ASSERT_EQ(pbm.substr(0, header.size()), header);
  const Rows expected = expectedRows({inputPage, Expect::Double, 196.0f, "", ""});
  std::string body;
  for (const Row& row : expected) body.append(row.begin(), row.end());
  EXPECT_EQ(pbm.substr(header.size()), body);
}

// Hostile and damaged inputs follow: each keeps what it can, says what
// happened to which page, never writes the input, and ends with the status
// given.

PageSpec small(uint16_t bits = 1, uint16_t samples = 1, uint16_t compression = COMPRESSION_NONE) {
  PageSpec p;
  p.width = 32;
  p.rows = 16;
  p.bitsPerSample = bits;
  p.samplesPerPixel = samples;
  p.compression = compression;
  p.photometric = bits == 1 ? PHOTOMETRIC_MINISWHITE : samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  return p;
}

PageSpec jpegYCbCr() {
  PageSpec p = small(8, 3, COMPRESSION_JPEG);
  p.photometric = PHOTOMETRIC_YCBCR;
  return p;
}

PageSpec sgiLog() {
  PageSpec p = small(16, 1, COMPRESSION_SGILOG);
  p.photometric = PHOTOMETRIC_LOGL;
  return p;
}

PageSpec tiled() {
  PageSpec p = small();
  p.tiled = true;
  return p;
}

PageSpec g3(uint32_t rows) { return page(1728, rows, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 3); }

using Damage = void (*)(std::string* bytes);

void pointNext(std::string* bytes, size_t dir, int target) {  // target -1: beyond the end
  const std::vector<DirectoryInfo> dirs = directories(*bytes);
  patch32(bytes, dirs[dir].nextAt,
          target < 0 ? static_cast<uint32_t>(bytes->size() + 1000) : dirs[static_cast<size_t>(target)].offset);
}

uint32_t stripStart(const std::string& bytes, size_t dir) {
  return read32(bytes, valuesAt(bytes, dir, TIFFTAG_STRIPOFFSETS));
}

struct HostileCase {
  const char* name;
  std::vector<PageSpec> pages;
  Damage damage;
  int status;
  int outputPages;  // -1: no output file left
  std::string err;  // every line of standard error that is the tool's own
};

const char kBilevelRefused[] = "; page not converted\n";

const HostileCase kHostileCases[] = {
    {"NonBilevelPagesAmongGood",
     {small(8), small(), small(8, 3), jpegYCbCr(), small(), sgiLog(), tiled(), small()},
     nullptr, 1, 3,
     std::string("finefax: in.tif: page 1: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1)") +
         kBilevelRefused + "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 3)" +
         kBilevelRefused + "finefax: in.tif: page 4: not a bilevel page (BitsPerSample 8, SamplesPerPixel 3)" +
         kBilevelRefused + "finefax: in.tif: page 6: not a bilevel page (BitsPerSample 16, SamplesPerPixel 1)" +
         kBilevelRefused + "finefax: in.tif: page 7: tiled pages are not supported" + kBilevelRefused},
    {"NoPageConverted", {small(8)}, nullptr, 1, -1,
     std::string("finefax: in.tif: page 1: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1)") +
         kBilevelRefused + "finefax: in.tif: no page converted; out.tif removed\n"},
    {"DamagedThirdDirectory", {small(), small(), small(), small()},
     [](std::string* b) { pointNext(b, 1, -1); }, 1, 2,
     "finefax: in.tif: page 3: the page directory cannot be read; this page and any after it are lost\n"},
    {"ChainLoopsBack", {small(), small(), small()}, [](std::string* b) { pointNext(b, 2, 0); }, 1, 3,
     "finefax: in.tif: page 4: the page directory cannot be read; this page and any after it are lost\n"},
    {"PageLoopsToItself", {small(), small()}, [](std::string* b) { pointNext(b, 1, 1); }, 1, 2,
     "finefax: in.tif: page 3: the page directory cannot be read; this page and any after it are lost\n"},
    {"FirstPageLoopsToItself", {small()}, [](std::string* b) { pointNext(b, 0, 0); }, 1, 1,
     "finefax: in.tif: page 2: the page directory cannot be read; this page and any after it are lost\n"},
    {"StripCutShort", {small(), g3(40)},
     [](std::string* b) {
       // Zeros leave no end-of-line code to find: the rest of the page is lost.
       const uint32_t start = stripStart(*b, 1);
       for (uint32_t i = start + 200; i < start + 400; ++i) (*b)[i] = 0;
       setTag(b, 1, TIFFTAG_STRIPBYTECOUNTS, 400);
     },
     1, 2,
     "finefax: in.tif: page 2: 39 of 40 rows could not be decoded; page written with each replaced by the "
     "row above it (white at the top)\n"},
    {"StripBeyondTheEnd", {small(), g3(40)},
     [](std::string* b) { setTag(b, 1, TIFFTAG_STRIPOFFSETS, static_cast<uint32_t>(b->size()) + 10); }, 1, 2,
     "finefax: in.tif: page 2: 40 of 40 rows could not be decoded; page written with each replaced by the "
     "row above it (white at the top)\n"},
    // libtiff writes a page's data before its directory, so a cut loses the
    // directories after it.
    {"CutInTheHeader", {small(), small()}, [](std::string* b) { b->resize(5); }, 255, 0, ""},
    {"CutInTheFirstPageData", {g3(40), g3(40)}, [](std::string* b) { b->resize(stripStart(*b, 0) + 50); }, 255, 0,
     ""},
    {"CutInTheSecondPageData", {g3(40), g3(40), g3(40)},
     [](std::string* b) { b->resize(stripStart(*b, 1) + 50); }, 1, 1,
     "finefax: in.tif: page 2: the page directory cannot be read; this page and any after it are lost\n"},
    {"CutInTheThirdDirectory", {g3(40), g3(40), g3(40)},
     [](std::string* b) { b->resize(directories(*b)[2].offset + 30); }, 1, 2,
     "finefax: in.tif: page 3: the page directory cannot be read; this page and any after it are lost\n"},
    {"ZeroWidth", {small(), small()}, [](std::string* b) { setTag(b, 1, TIFFTAG_IMAGEWIDTH, 0); }, 1, 1,
     "finefax: in.tif: page 2: the page directory cannot be read; this page and any after it are lost\n"},
    {"ZeroLength", {small(), small()}, [](std::string* b) { setTag(b, 1, TIFFTAG_IMAGELENGTH, 0); }, 1, 1,
     "finefax: in.tif: page 2: the page directory cannot be read; this page and any after it are lost\n"},
    {"Width65536Length65536", {small(), g3(40)},
     [](std::string* b) {
       setTag(b, 1, TIFFTAG_IMAGEWIDTH, 65536);
       setTag(b, 1, TIFFTAG_IMAGELENGTH, 65536);
       setTag(b, 1, TIFFTAG_ROWSPERSTRIP, 65536);
     },
     1, 2,
     "finefax: in.tif: page 2: 65496 of 65536 rows could not be decoded; page written with each replaced by "
     "the row above it (white at the top)\n"},
    {"Width2To31Length2To31", {small(), g3(40)},
     [](std::string* b) {
       setTag(b, 1, TIFFTAG_IMAGEWIDTH, 0x7fffffff);
       setTag(b, 1, TIFFTAG_IMAGELENGTH, 0x7fffffff);
     },
     1, 1,
     "finefax: in.tif: page 2: the page directory cannot be read; this page and any after it are lost\n"},
    {"Width2To32Length1", {small(), g3(1)},
     [](std::string* b) { setTag(b, 1, TIFFTAG_IMAGEWIDTH, 0xffffffff); }, 1, 1,
     "finefax: in.tif: page 2: page too wide for a Group 3 row (4294967295 pixels); page not converted\n"},
};

class HostileInputTest : public CliTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInputTest, KeepsWhatItCanAndSaysWhatWasLost) {
  const HostileCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), c.pages));
  std::string bytes = readFile(dir.path("in.tif"));
  if (c.damage != nullptr) c.damage(&bytes);
  writeFile(dir.path("in.tif"), bytes);

  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, c.status);
  std::string own;
  for (size_t at = 0; at < r.err.size();) {
    const size_t end = r.err.find('\n', at);
    const std::string line = r.err.substr(at, end - at + 1);
    if (line.rfind("finefax: ", 0) == 0) own += line;
    at = end == std::string::npos ? r.err.size() : end + 1;
  }
  EXPECT_EQ(own, c.err) << r.err.substr(0, 4000);
  if (c.outputPages <= 0) {
    EXPECT_FALSE(exists(dir.path("out.tif")));
  } else {
    EXPECT_EQ(pageCount(dir.path("out.tif")), c.outputPages);
  }
  EXPECT_EQ(readFile(dir.path("in.tif")), bytes) << "the input is never written";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, AThousandPagesAreTheLimit) {
  PageSpec tiny;
  tiny.rows = 1;
  ASSERT_TRUE(writeTiff(dir.path("1000.tif"), std::vector<PageSpec>(1000, tiny)));
  ASSERT_TRUE(writeTiff(dir.path("1001.tif"), std::vector<PageSpec>(1001, tiny)));

  RunResult r = runTool({"1000.tif", "out1000.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pageCount(dir.path("out1000.tif")), 1000);

  r = runTool({"1001.tif", "out1001.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "finefax: 1001.tif: more than 1000 pages; pages after page 1000 are not converted\n");
  EXPECT_EQ(pageCount(dir.path("out1001.tif")), 1000);
}

// Write failures follow.

TEST_F(CliTest, FileSizeLimitIsReportedAsALoss) {
  std::vector<PageSpec> pages(3, g3(300));
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), pages));
  RunLimits limits;
  limits.fileSizeLimit = 30000;
  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("finefax: in.tif: page "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": could not be written to out.tif; the output is incomplete\n"), std::string::npos)
      << r.err;
}

TEST_F(CliTest, FullDeviceCannotBeOpened) {
  const std::string in = goodInput();
  const RunResult r = runTool({in, "/dev/full"}, dir.dir);
  EXPECT_EQ(r.status, 254);
  EXPECT_NE(r.err.find("finefax: /dev/full: cannot open the output file\n"), std::string::npos) << r.err;
  EXPECT_TRUE(exists("/dev/full"));
}

}  // namespace

namespace {

// The bundled real fax pages, converted as a user would and compared row for
// row with their own decoded rows.

struct SampleCase {
  const char* name;
  const char* file;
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
  ExpectedPage expected{PageSpec{}, c.mode, c.yResolution, "", ""};
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &expected.inputPage.width);
  expected.inputPage.data = readRows(tif);
  expected.inputPage.rows = static_cast<uint32_t>(expected.inputPage.data.size());
  const char* text = nullptr;
  const std::string dateTime = TIFFGetField(tif, TIFFTAG_DATETIME, &text) ? text : "";
  expected.dateTime = dateTime.c_str();
  TIFFClose(tif);

  std::vector<std::string> args{in, "out.tif"};
  if (c.compress) args.insert(args.begin(), "-c");
  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  checkOutput(dir.path("out.tif"), {expected});
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::ValuesIn(kSampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Options beyond the conversion follow: --help, --version, -v, and the man
// page that must list every option the parser accepts.

TEST_F(CliTest, HelpGoesToStandardOutputAndSucceeds) {
  const RunResult r = runTool({"--help"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
  for (const char* option : {"  -c ", "  -v ", "  --help ", "  --version "}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

TEST_F(CliTest, VersionNamesFinefaxAndLibtiff) {
  const RunResult r = runTool({"--version"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string libtiff = TIFFGetVersion();
  const std::string number = libtiff.substr(libtiff.find("Version ") + 8, libtiff.find('\n') - libtiff.find("Version ") - 8);
  EXPECT_EQ(r.out, std::string("finefax ") + FINEFAX_VERSION + "\nlibtiff " + number + "\n");
}

TEST_F(CliTest, UnknownLongOptionIsAUsageError) {
  const RunResult r = runTool({"--bogus", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("unrecognized option '--bogus'"), std::string::npos) << r.err;
  EXPECT_TRUE(endsWith(r.err, kUsage)) << r.err;
}

TEST_F(CliTest, VerboseReportsEveryPageAndOnlyConvertedOnes) {
  PageSpec normal = page(1728, 3, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1);
  PageSpec fine = page(801, 5, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2);
  PageSpec grey = page(16, 2, 98.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 3);
  grey.bitsPerSample = 8;
  PageSpec bare = page(64, 2, 0.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 4);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {normal, fine, grey, bare}));

  RunResult r = runTool({"-v", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 1: 1728x3 at 98 lpi -> doubled to 6 rows (G3 1D, 204x196)\n"
            "finefax: in.tif: page 2: 801x5 at 196 lpi -> copied, 5 rows (G3 1D, 204x196)\n"
            "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted\n"
            "finefax: in.tif: page 4: 64x2 without a vertical resolution -> copied, 2 rows (G3 1D, 204x196)\n");

  r = runTool({"in.tif", "out.tif", "-v", "-c"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 1: 1728x3 at 98 lpi -> copied, 3 rows (G3 1D, 204x98)\n"
            "finefax: in.tif: page 2: 801x5 at 196 lpi -> halved to 3 rows (G3 1D, 204x98)\n"
            "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted\n"
            "finefax: in.tif: page 4: 64x2 without a vertical resolution -> copied, 2 rows (G3 1D, 204x98)\n");
}

TEST_F(CliTest, EveryOptionTheParserAcceptsIsInTheManPage) {
  const std::string man = readFile(std::string(FINEFAX_DOCS) + "/finefax.1");
  ASSERT_FALSE(man.empty());
  std::string synopsis = man.substr(man.find(".SH SYNOPSIS"));
  synopsis = synopsis.substr(0, synopsis.find(".SH DESCRIPTION"));
  const std::string options = man.substr(man.find(".SH OPTIONS"));
  auto documented = [&](const std::string& option) {
    std::string roff;  // man pages escape the minus signs of options
    for (char ch : option) roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
    return synopsis.find(roff) != std::string::npos && options.find(".B " + roff) != std::string::npos;
  };
  // Every letter: those the parser does not call invalid must be documented.
  const std::string in = goodInput();
  for (char letter = 'A'; letter <= 'z'; ++letter) {
    if (!std::isalpha(static_cast<unsigned char>(letter))) continue;
    const std::string option = std::string("-") + letter;
    const RunResult r = runTool({option, in, "probe.tif"}, dir.dir);
    const bool accepted = r.err.find("invalid option") == std::string::npos;
    EXPECT_EQ(accepted, documented(option)) << option << (accepted ? " accepted but not documented" : "");
  }
  // Long options: the ones --help lists, each accepted and documented.
  const std::string help = runTool({"--help"}, dir.dir).out;
  for (size_t at = help.find("  --"); at != std::string::npos; at = help.find("  --", at + 1)) {
    const std::string option = help.substr(at + 2, help.find(' ', at + 2) - at - 2);
    EXPECT_EQ(runTool({option}, dir.dir).status, 0) << option;
    EXPECT_TRUE(documented(option)) << option;
  }
}

}  // namespace
