// End-to-end tests of hostile and damaged inputs and of failing writes:
// each run keeps what it can, says what happened to which page, never writes
// the input, and ends with the status given.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

namespace {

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
  const std::string own = ownLines(r.err);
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

}  // namespace
