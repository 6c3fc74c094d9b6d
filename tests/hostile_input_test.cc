// End-to-end tests of hostile and damaged inputs and of failing writes:
// each run keeps what it can, says what happened to which page, never writes
// the input, and ends with the status given.
#include <algorithm>
#include <sstream>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

namespace {

PageSpec small(uint16_t bits = 1, uint16_t samples = 1, uint16_t compression = COMPRESSION_NONE) {
  PageSpec p;
  p.width = 1728;  // a fax width: no note about the geometry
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

PageSpec subfile(uint32_t type) {
  PageSpec p = small(8, 3);
  p.width = 16;
  p.subfileType = type;
  return p;
}

// One set of strips per sample, a strip a row.
PageSpec inPlanes() {
  PageSpec p = small(8, 3);
  p.width = 16;
  p.rows = 4;
  p.rowsPerStrip = 1;
  p.planarConfig = PLANARCONFIG_SEPARATE;
  return p;
}

std::vector<PageSpec> pageAndThumbnails(size_t thumbnails) {
  std::vector<PageSpec> pages{small()};
  pages.resize(thumbnails + 1, subfile(FILETYPE_REDUCEDIMAGE));
  return pages;
}

PageSpec tiled() {
  PageSpec p = small();
  p.tiled = true;
  return p;
}

// At fax geometry, in tiles of 16 x 16.
PageSpec tiledFax(uint32_t rows) {
  PageSpec p = page(1728, rows, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 3);
  p.tiled = true;
  p.data = maskPadding(specRows(p), p.width);
  return p;
}

PageSpec g3(uint32_t rows) { return page(1728, rows, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 3); }
PageSpec g4(uint32_t rows) { return page(1728, rows, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 3); }

using Damage = void (*)(std::string* bytes);

void pointNext(std::string* bytes, size_t dir, int target) {  // target -1: beyond the end
  const std::vector<DirectoryInfo> dirs = directories(*bytes);
  patch32(bytes, dirs[dir].nextAt,
          target < 0 ? static_cast<uint32_t>(bytes->size() + 1000) : dirs[static_cast<size_t>(target)].offset);
}

uint32_t stripStart(const std::string& bytes, size_t dir) {
  return read32(bytes, valuesAt(bytes, dir, TIFFTAG_STRIPOFFSETS));
}

// A few bytes a third of the way into the page's data flipped.
void damageStrip(std::string* bytes, size_t dir) {
  const uint32_t at = stripStart(*bytes, dir) + read32(*bytes, valuesAt(*bytes, dir, TIFFTAG_STRIPBYTECOUNTS)) / 3;
  for (uint32_t i = at; i < at + 6; ++i) (*bytes)[i] = static_cast<char>(~(*bytes)[i]);
}

// The page's one Deflate strip replaced by a valid zlib stream of its rows
// and 100 bytes more: libtiff stops once the rows are filled and never sees
// that the stream does not end there.
void overlongDeflateStrip(std::string* bytes, size_t dir) {
  const uint32_t start = stripStart(*bytes, dir);
  const uint32_t size = read32(*bytes, valuesAt(*bytes, dir, TIFFTAG_STRIPBYTECOUNTS));
  std::vector<Bytef> rows(1 << 16);
  uLongf rowBytes = static_cast<uLongf>(rows.size());
  ASSERT_EQ(uncompress(rows.data(), &rowBytes, reinterpret_cast<const Bytef*>(bytes->data() + start), size), Z_OK);
  rows.resize(rowBytes + 100, 0xff);
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf packedBytes = static_cast<uLongf>(packed.size());
  ASSERT_EQ(compress(packed.data(), &packedBytes, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
  setTag(bytes, dir, TIFFTAG_STRIPOFFSETS, static_cast<uint32_t>(bytes->size()));
  setTag(bytes, dir, TIFFTAG_STRIPBYTECOUNTS, static_cast<uint32_t>(packedBytes));
  bytes->append(reinterpret_cast<const char*>(packed.data()), packedBytes);
}

// The directory's last entry renamed to `tag`, which keeps the entries in
// order when `tag` is above every other.
void renameLastTag(std::string* bytes, size_t dir, uint16_t tag) {
  const DirectoryInfo d = directories(*bytes)[dir];
  const uint32_t entry = d.offset + 2 + 12 * static_cast<uint32_t>(d.tags.size() - 1);
  const bool little = (*bytes)[0] == 'I';
  (*bytes)[entry + (little ? 0 : 1)] = static_cast<char>(tag & 0xff);
  (*bytes)[entry + (little ? 1 : 0)] = static_cast<char>(tag >> 8);
}

struct HostileCase {
  const char* name;
  std::vector<PageSpec> pages;
  Damage damage;
  int status;
  int outputPages;  // -1: no output file left
  std::string err;  // every line of standard error that is the tool's own
};

const char kFitConverts[] = "; page not converted (-f converts it)\n";

const HostileCase kHostileCases[] = {
    // Grey and colour pages are refused without -f, a tiled bilevel page is
    // read.
    {"NonBilevelPagesAmongGood",
     {small(8), small(), small(8, 3), jpegYCbCr(), small(), sgiLog(), tiled(), small()},
     nullptr, 1, 4,
     std::string("finefax: in.tif: page 1: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1)") +
         kFitConverts + "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 3)" +
         kFitConverts + "finefax: in.tif: page 4: not a bilevel page (BitsPerSample 8, SamplesPerPixel 3)" +
         kFitConverts + "finefax: in.tif: page 6: Photometric 32844 cannot be converted; page not converted\n"},
    {"NoPageConverted", {small(8)}, nullptr, 2, -1,
     std::string("finefax: in.tif: page 1: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1)") +
         kFitConverts + "finefax: in.tif: no page converted\nfinefax: out.tif: not written; left as it was\n"},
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
       const uint32_t half = read32(*b, valuesAt(*b, 1, TIFFTAG_STRIPBYTECOUNTS)) / 2;
       for (uint32_t i = start + half; i < start + half + 200; ++i) (*b)[i] = 0;
       setTag(b, 1, TIFFTAG_STRIPBYTECOUNTS, half + 200);
     },
     1, 2,
     "finefax: in.tif: page 2: 1 of 40 rows damaged and 19 could not be decoded; page written, each row that "
     "could not be decoded replaced by the row above it (white at the top)\n"},
    // Nothing of the page decodes: refused, never written as a white page.
    {"StripBeyondTheEnd", {small(), g3(40)},
     [](std::string* b) { setTag(b, 1, TIFFTAG_STRIPOFFSETS, static_cast<uint32_t>(b->size()) + 10); }, 1, 1,
     "finefax: in.tif: page 2: no row could be decoded; page not converted\n"},
    // Half a million rows from a strip the file does not hold: refused before
    // a row is tried (a strip that cannot be read is otherwise given up at
    // its first row, not tried again for each of its rows).
    {"HalfMillionRowStripBeyondTheEnd", {small(), g3(40)},
     [](std::string* b) {
       setTag(b, 1, TIFFTAG_IMAGELENGTH, 1u << 19);
       setTag(b, 1, TIFFTAG_ROWSPERSTRIP, 1u << 19);
       setTag(b, 1, TIFFTAG_STRIPBYTECOUNTS, 1u << 20);
       setTag(b, 1, TIFFTAG_STRIPOFFSETS, static_cast<uint32_t>(b->size()) + 10);
     },
     1, 1, "finefax: in.tif: page 2: page too large (1728x524288) for its 0 bytes of data; page not converted\n"},
    // libtiff's fax decoders say that a row is damaged and still return it:
    // the page is written, and the loss is said.
    {"Group3BytesDamaged", {small(), g3(40)},
     [](std::string* b) { damageStrip(b, 1); }, 1, 2,
     "finefax: in.tif: page 2: 1 of 40 rows damaged (their data is corrupt); page written as decoded\n"},
    {"Group4BytesDamaged", {small(), g4(40)},
     [](std::string* b) { damageStrip(b, 1); }, 1, 2,
     "finefax: in.tif: page 2: 16 of 40 rows damaged (their data is corrupt); page written as decoded\n"
     "finefax: in.tif: 12 more messages from libtiff not shown (at most 10 are shown a run)\n"},
    // libtiff's messages are capped for the run, not for each directory: a
    // file of thousands of thumbnails cannot fill a log.
    {"UnknownFieldInEveryThumbnail", pageAndThumbnails(30),
     [](std::string* b) {
       for (size_t d = 1; d <= 30; ++d) renameLastTag(b, d, 65000);
     },
     0, 1, "finefax: in.tif: 20 more messages from libtiff not shown (at most 10 are shown a run)\n"},
    // A page in planes lists a set of strips for each sample: all of them
    // are its rows', and only what is past its length in each is surplus.
    {"PlanesFillTheirStrips", {small(), inPlanes()}, nullptr, 1, 1,
     "finefax: in.tif: page 2: not a bilevel page (BitsPerSample 8, SamplesPerPixel 3); page not converted (-f "
     "converts it)\n"},
    {"PlanesWithRowsCut", {small(), inPlanes()}, [](std::string* b) { setTag(b, 1, TIFFTAG_IMAGELENGTH, 2); }, 1, 1,
     "finefax: in.tif: page 2: its directory lists 12 strips, of which its rows fill 6; the rows of the others are "
     "not converted\n"
     "finefax: in.tif: page 2: not a bilevel page (BitsPerSample 8, SamplesPerPixel 3); page not converted (-f "
     "converts it)\n"},
    // A tiled page lowered below its tiles keeps the cut rows in them, as a
    // strip page does in its last strip; a row of tiles cut off whole is a
    // tile the page does not fill.
    {"TiledPageLengthLoweredInItsTiles", {tiledFax(40)}, [](std::string* b) { setTag(b, 0, TIFFTAG_IMAGELENGTH, 36); },
     1, 1,
     "finefax: in.tif: page 1: its data holds 4 rows with ink after its last row (row 36); they are not "
     "converted\n"},
    {"TiledPageLengthLoweredBelowItsTiles", {tiledFax(40)},
     [](std::string* b) { setTag(b, 0, TIFFTAG_IMAGELENGTH, 16); }, 1, 1,
     "finefax: in.tif: page 1: its directory lists 324 tiles, of which its size fills 108; the others are not "
     "converted, and its tiles may stand out of place\n"},
    // Thumbnails and masks are not pages: skipped without a word.
    {"ThumbnailsAndMasksAreNotPages",
     {small(), subfile(FILETYPE_REDUCEDIMAGE), small(), subfile(FILETYPE_MASK),
      subfile(FILETYPE_REDUCEDIMAGE | FILETYPE_PAGE)},
     nullptr, 0, 2, ""},
    // A Deflate strip that decodes to more than its rows: libtiff does not
    // say so, the tool does, by inflating each strip whole.
    {"DeflateStripLongerThanItsRows", {small(), small(1, 1, COMPRESSION_ADOBE_DEFLATE)},
     [](std::string* b) { overlongDeflateStrip(b, 1); }, 1, 2,
     "finefax: in.tif: page 2: 16 of 16 rows damaged (their data is corrupt); page written as decoded\n"},
    {"UnknownCompression", {small(), small(), small()},
     [](std::string* b) { setTag(b, 1, TIFFTAG_COMPRESSION, 60000); }, 1, 2,
     "finefax: in.tif: page 2: compression 60000 cannot be decoded; page not converted\n"},
    // A field libtiff does not know is said while the directory is read, and
    // is no loss.
    {"UnknownTag", {small(), small()}, [](std::string* b) { renameLastTag(b, 1, 65000); }, 0, 2, ""},
    // libtiff writes a page's data before its directory, so a cut loses the
    // directories after it.
    {"CutInTheHeader", {small(), small()}, [](std::string* b) { b->resize(5); }, 255, 0,
     "finefax: in.tif: not a TIFF file, or its first page directory cannot be read\n"},
    {"CutInTheFirstPageData", {g3(40), g3(40)}, [](std::string* b) { b->resize(stripStart(*b, 0) + 50); }, 255, 0,
     "finefax: in.tif: not a TIFF file, or its first page directory cannot be read\n"},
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
     1, 1, "finefax: in.tif: page 2: page too large (65536x65536); page not converted\n"},
    {"Width2To31Length2To31", {small(), g3(40)},
     [](std::string* b) {
       setTag(b, 1, TIFFTAG_IMAGEWIDTH, 0x7fffffff);
       setTag(b, 1, TIFFTAG_IMAGELENGTH, 0x7fffffff);
     },
     1, 1,
     "finefax: in.tif: page 2: the page directory cannot be read; this page and any after it are lost\n"},
    {"Width2To32Length1", {small(), g3(1)},
     [](std::string* b) { setTag(b, 1, TIFFTAG_IMAGEWIDTH, 0xffffffff); }, 1, 1,
     "finefax: in.tif: page 2: page too large (4294967295x1); page not converted\n"},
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
  // libtiff's own lines: at most 10 a run, however damaged.
  size_t libraryLines = 0;
  for (size_t at = 0; (at = r.err.find('\n', at)) != std::string::npos; ++at) ++libraryLines;
  libraryLines -= static_cast<size_t>(std::count(own.begin(), own.end(), '\n'));
  EXPECT_LE(libraryLines, 10u) << r.err.substr(0, 4000);
  if (c.outputPages <= 0) {
    EXPECT_FALSE(exists(dir.path("out.tif")));
  } else {
    EXPECT_EQ(pageCount(dir.path("out.tif")), c.outputPages);
  }
  EXPECT_EQ(readFile(dir.path("in.tif")), bytes) << "the input is never written";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// libtiff's words carry the file and the page they are about, so that a
// queue converting many files at once can tell whose they are; what it says
// while a directory is read belongs to no page yet.
TEST_F(CliTest, LibraryWordsNameTheFileAndThePage) {
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {g3(40), g3(40)}));
  std::string bytes = readFile(dir.path("in.tif"));
  damageStrip(&bytes, 1);
  renameLastTag(&bytes, 1, 65000);
  writeFile(dir.path("in.tif"), bytes);

  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("finefax: in.tif: TIFFReadDirectory: Warning, Unknown field with tag 65000 (0xfde8) "
                        "encountered.\n"
                        "finefax: in.tif: page 2: Fax3Decode1D: ",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(endsWith(r.err, "finefax: in.tif: page 2: 1 of 40 rows damaged (their data is corrupt); page written "
                              "as decoded\n"))
      << r.err;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("finefax: in.tif: ", 0), 0u) << line;
}

TEST_F(CliTest, AThousandPagesAreTheLimit) {
  PageSpec tiny;
  tiny.width = 1728;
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

// Memory that runs out. Under an address-space limit every allocation may
// fail, and one that fails refuses its page ("not enough memory ... page not
// converted") while the run goes on: never an abort (std::bad_alloc from a
// container in a core built without exceptions), never a crash. The limit
// is swept in small steps below the least that converts both pages, so that
// each allocation of the grey page's path, from the reader's to the
// binariser's grids, is in turn the one that fails. The sweep starts where
// the tool converts the fax page alone: below that the process has no room
// for its own start (the loader, the first few bytes of its heap), which no
// page can change. Not under AddressSanitizer, whose shadow memory no such
// limit leaves room for.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

TEST_F(CliTest, MemoryRunningOutRefusesThePageNotTheRun) {
  if (kUnderAsan) GTEST_SKIP() << "an address-space limit cannot be used under AddressSanitizer";
  // A grey scan that -f scales and binarises in Auto (photos looked for),
  // and a fax page after it that needs next to nothing.
  PageSpec scan;
  scan.width = 1200;
  scan.rows = 1500;
  scan.xResolution = 150.0f;
  scan.yResolution = 150.0f;
  scan.bitsPerSample = 8;
  scan.photometric = PHOTOMETRIC_MINISBLACK;
  scan.data.assign(scan.rows, Row(scan.width, 255));
  for (uint32_t y = 0; y < scan.rows; ++y) {
    for (uint32_t x = 0; x < scan.width; ++x) {
      // A photo in the middle, text-like strokes round it.
      const bool photo = x > 300 && x < 900 && y > 400 && y < 1000;
      const bool stroke = (x / 3) % 7 == 0 && (y / 20) % 2 == 0;
      scan.data[y][x] = photo ? static_cast<uint8_t>((x + y) % 256) : stroke ? 20 : 250;
    }
  }
  PageSpec fax = page(1728, 4, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {scan, fax}));
  ASSERT_TRUE(writeTiff(dir.path("fax.tif"), {fax}));

  auto runUnder = [&](const char* input, long limit) {
    RunLimits limits;
    limits.addressSpaceLimit = limit;
    limits.timeoutSeconds = 60;
    return runTool({"-f", input, "out.tif"}, dir.dir, limits);
  };
  // The least limit (to 64 KiB) at which `input` converts whole.
  constexpr long kStep = 64 * 1024;
  auto leastLimit = [&](const char* input) {
    long low = 0;
    long high = 1L << 30;
    EXPECT_EQ(runUnder(input, high).status, 0);
    while (high - low > kStep) {
      const long mid = low + (high - low) / 2;
      (runUnder(input, mid).status == 0 ? high : low) = mid;
    }
    return high;
  };
  const long start = leastLimit("fax.tif");
  const long end = leastLimit("in.tif");
  ASSERT_LT(start, end);

  bool refusedAndWentOn = false;
  for (long limit = start; limit < end; limit += kStep) {
    const RunResult r = runUnder("in.tif", limit);
    SCOPED_TRACE("address space limit " + std::to_string(limit) + ": " + r.err);
    // Anything from 128 up is a signal.
    EXPECT_LE(r.status, 2);
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos);
    if (r.err.find("finefax: in.tif: page 1: not enough memory") != std::string::npos) {
      EXPECT_NE(r.err.find("page not converted\n"), std::string::npos);
      if (r.status == 1 && pageCount(dir.path("out.tif")) == 1) refusedAndWentOn = true;
    }
  }
  EXPECT_TRUE(refusedAndWentOn) << "no limit refused the grey page for memory and converted the fax page";
}

// Write failures follow.

TEST_F(CliTest, FileSizeLimitLeavesNoOutput) {
  std::vector<PageSpec> pages(3, g3(300));
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), pages));
  RunLimits limits;
  limits.fileSizeLimit = 30000;
  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("finefax: in.tif: page "), std::string::npos) << r.err;
  EXPECT_TRUE(endsWith(ownLines(r.err), ": could not be written to out.tif (File too large)\n"
                                               "finefax: out.tif: not written (File too large); left as it was\n"))
      << r.err;
  EXPECT_FALSE(exists(dir.path("out.tif")));
}

}  // namespace
