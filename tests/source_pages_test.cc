// Pages handed over by a document source (a PDF, JPEG or PNG reader): run
// through the same plan, builder and writer as a grey TIFF page under -f,
// and every loss of theirs named as a TIFF page's is. The sources here are
// made in the test, from rows in memory.
#include "sources/page_source.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "finefax.h"
#include "tiff_fixture.h"

namespace {

struct FakePage {
  SourcePage page;
  Rows rows;                       // page.rows rows of page.width bytes
  bool lost = false;               // nextPage says Lost
  uint32_t failAt = UINT32_MAX;    // readRow fails at this row
  uint32_t damaged = 0;            // rows said damaged, once read
};

// Hands over its pages in turn, then End, or Failed after `failAfter`.
class FakeSource final : public PageSource {
 public:
  explicit FakeSource(std::vector<FakePage> pages, size_t failAfter = SIZE_MAX)
      : pages_(std::move(pages)), failAfter_(failAfter) {}
  SourceStep nextPage(SourcePage* page, std::string* why) override {
    ++at_;
    row_ = 0;
    if (at_ == failAfter_) {
      *why = "the document's data ends early";
      return SourceStep::Failed;
    }
    if (at_ >= pages_.size()) return SourceStep::End;
    if (pages_[at_].lost) {
      *why = "page " + std::to_string(at_ + 1) + " cannot be drawn";
      return SourceStep::Lost;
    }
    *page = pages_[at_].page;
    return SourceStep::Page;
  }
  bool readRow(uint8_t* row, std::string* why) override {
    const FakePage& p = pages_[at_];
    if (row_ >= p.failAt) {
      *why = "data cut short";
      return false;
    }
    std::copy(p.rows[row_].begin(), p.rows[row_].end(), row);
    ++row_;
    return true;
  }
  uint32_t damagedRows() const override { return row_ > 0 ? pages_[at_].damaged : 0; }

 private:
  std::vector<FakePage> pages_;
  size_t failAfter_;
  size_t at_ = SIZE_MAX;
  uint32_t row_ = 0;
};

// Grey rows with text-like strokes on paper, a photo-like patch and a tint,
// so that every stage of the grey work has something to do.
Rows greyRows(uint32_t width, uint32_t rows, uint32_t seed) {
  Rows out(rows, Row(width, 245));
  uint32_t noise = seed * 2654435761u + 1;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t& v = out[r][x];
      if ((r / 6) % 5 == 1 && (x / 3) % 4 != 0 && x < width / 2) v = 30;  // strokes
      if (r > rows / 2 && x > width / 2) {  // a photo
        noise = noise * 1103515245u + 12345u;
        v = static_cast<uint8_t>((x + r) % 200 + (noise >> 28));
      }
      if (r < rows / 8 && x > width / 2) v = 200;  // a tint
    }
  }
  return out;
}

Rows twoLevelRows(uint32_t width, uint32_t rows) {
  Rows out(rows, Row(width, 255));
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t x = 0; x < width; ++x)
      if ((x / 5 + r / 7) % 3 == 0) out[r][x] = 0;
  return out;
}

struct RunOutcome {
  std::string output;  // the file written; "" when no page was
  std::string err;
  bool lossSeen = false;
  uint32_t pages = 0;
};

void startRun(const std::string& in, bool compress, bool fit) {
  initRunState();
  runOptions.inputName = in;
  runState.outputName = "out.tif";
  runOptions.compressMode = compress;
  runOptions.fitMode = fit;
}

RunOutcome endRun(TiffHandle output, const std::string& path) {
  RunOutcome o;
  const bool written = finishOutput(output.get()) && runState.pageCount > 0;
  output.reset();
  o.err = testing::internal::GetCapturedStderr();
  o.lossSeen = runState.lossSeen();
  o.pages = runState.pageCount;
  if (written) o.output = readFile(path);
  return o;
}

class SourcePagesTest : public ::testing::Test {
 protected:
  RunOutcome runSource(FakeSource* source, bool compress = false, bool verbose = false,
                       uint32_t last = kLastPage) {
    startRun("doc.pdf", compress, false);
    runOptions.verbose = verbose;
    testing::internal::CaptureStderr();
    const std::string path = dir.path("source-out.tif");
    TiffHandle output(TIFFOpen(path.c_str(), "w"));
    copySourcePages(output.get(), source, 1000, kFirstPage, last);
    return endRun(std::move(output), path);
  }

  RunOutcome runTiff(const std::vector<PageSpec>& pages, bool compress) {
    const std::string in = dir.path("twin.tif");
    EXPECT_TRUE(writeTiff(in, pages));
    startRun("doc.pdf", compress, true);
    testing::internal::CaptureStderr();
    const std::string path = dir.path("tiff-out.tif");
    TiffHandle input(TIFFOpenExt(in.c_str(), "rm", inputOptions().get()));
    TiffHandle output(TIFFOpen(path.c_str(), "w"));
    copyPages(output.get(), input.get(), kFirstPage, kLastPage);
    return endRun(std::move(output), path);
  }

  TempDir dir;
};

// The same grey page as a source's and as a grey TIFF page under -f: the
// same bytes out, whatever the plan does with it.
struct TwinCase {
  const char* name;
  uint32_t width;
  uint32_t rows;
  double xDpi;  // 0: none
  double yDpi;
  uint16_t orientation;
  bool twoLevel;
  bool compress;
};

const TwinCase kTwinCases[] = {
    {"ScaledDown", 1240, 1754, 150, 150, 1, false, false},
    {"ScaledDownNormal", 1240, 1754, 150, 150, 1, false, true},
    {"LandscapeTurned", 1100, 850, 100, 100, 1, false, false},
    {"StoredTurnedRight", 1100, 850, 100, 100, 6, false, false},  // upright: a portrait page
    {"StoredUpsideDown", 850, 1100, 100, 100, 3, false, false},
    {"NoDensityWide", 1500, 900, 0, 0, 1, false, false},
    {"NoDensityNarrowCentred", 300, 200, 0, 0, 1, false, false},
    {"AnisotropicCentred", 800, 600, 200, 100, 1, false, false},
    {"TwoLevel", 1240, 1754, 150, 150, 1, true, false},
    {"FaxGeometry", 1728, 400, 204, 98, 1, false, false},
};

class SourceTwinTest : public SourcePagesTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(SourceTwinTest, WritesWhatItsGreyTiffTwinDoesUnderF) {
  const TwinCase& c = GetParam();
  const Rows rows = c.twoLevel ? twoLevelRows(c.width, c.rows) : greyRows(c.width, c.rows, 7);
  PageSpec tiffPage;
  tiffPage.width = c.width;
  tiffPage.rows = c.rows;
  tiffPage.bitsPerSample = 8;
  tiffPage.photometric = PHOTOMETRIC_MINISBLACK;
  tiffPage.xResolution = static_cast<float>(c.xDpi);
  tiffPage.yResolution = static_cast<float>(c.yDpi);
  tiffPage.orientation = c.orientation == 1 ? 0 : c.orientation;
  tiffPage.rowsPerStrip = 16;
  tiffPage.data = rows;
  const RunOutcome tiff = runTiff({tiffPage}, c.compress);
  ASSERT_FALSE(tiff.output.empty()) << tiff.err;
  ASSERT_FALSE(tiff.lossSeen) << tiff.err;

  FakePage page;
  page.page.width = c.width;
  page.page.rows = c.rows;
  page.page.xDpi = c.xDpi;
  page.page.yDpi = c.yDpi;
  page.page.orientation = c.orientation;
  page.page.form = "test grey";
  page.rows = rows;
  FakeSource source({page});
  const RunOutcome fromSource = runSource(&source, c.compress);
  EXPECT_FALSE(fromSource.lossSeen) << fromSource.err;
  EXPECT_EQ(fromSource.err, "");
  EXPECT_TRUE(fromSource.output == tiff.output) << "the pages differ";
}

INSTANTIATE_TEST_SUITE_P(Twins, SourceTwinTest, ::testing::ValuesIn(kTwinCases),
                         [](const auto& p) { return std::string(p.param.name); });

FakePage smallPage(uint32_t seed) {
  FakePage p;
  p.page.width = 120;
  p.page.rows = 90;
  p.page.xDpi = p.page.yDpi = 100;
  p.page.form = "test grey";
  p.rows = greyRows(120, 90, seed);
  return p;
}

// What a run of a document's pages comes to: pages written, the lines said,
// and whether the run ends in a loss.
struct ChainCase {
  const char* name;
  std::vector<FakePage> pages;
  size_t failAfter;
  uint32_t written;
  bool loss;
  std::vector<std::string> lines;  // each said, in this order, and nothing else
};

std::vector<ChainCase> chainCases() {
  FakePage lost = smallPage(2);
  lost.lost = true;
  FakePage cut = smallPage(3);
  cut.failAt = 30;
  FakePage unread = smallPage(4);
  unread.failAt = 0;
  FakePage damaged = smallPage(5);
  damaged.damaged = 12;
  FakePage empty = smallPage(6);
  empty.page.rows = 0;
  FakePage wide = smallPage(7);
  wide.page.width = kMaxPageWidth + 1;
  return {
      {"AllWhole", {smallPage(1), smallPage(2)}, SIZE_MAX, 2, false, {}},
      {"LostPageNamedTheRestWritten", {smallPage(1), lost, smallPage(3)}, SIZE_MAX, 2, true,
       {"finefax: doc.pdf: page 2: page 2 cannot be drawn; page not converted"}},
      {"RowsCutShort", {cut}, SIZE_MAX, 1, true,
       {"finefax: doc.pdf: page 1: data cut short (row 31 of 90)",
        "finefax: doc.pdf: page 1: 60 of 90 rows could not be decoded; page written with each replaced by the row "
        "above it (white at the top)"}},
      {"NoRowRead", {unread, smallPage(2)}, SIZE_MAX, 1, true,
       {"finefax: doc.pdf: page 1: data cut short (row 1 of 90)",
        "finefax: doc.pdf: page 1: no row could be decoded; page not converted"}},
      {"DamagedRows", {damaged}, SIZE_MAX, 1, true,
       {"finefax: doc.pdf: page 1: 12 of 90 rows damaged (their data is corrupt); page written as decoded"}},
      {"FailsAfterAPage", {smallPage(1), smallPage(2)}, 1, 1, true,
       {"finefax: doc.pdf: page 2: the document's data ends early; this page and any after it are lost"}},
      {"FailsAtOnce", {smallPage(1)}, 0, 0, true, {"finefax: doc.pdf: the document's data ends early"}},
      {"EmptyPage", {empty, smallPage(2)}, SIZE_MAX, 1, true,
       {"finefax: doc.pdf: page 1: empty page (120x0); page not converted"}},
      {"TooWide", {wide}, SIZE_MAX, 0, true,
       {"finefax: doc.pdf: page 1: page too large (65537x90); page not converted"}},
  };
}

class SourceChainTest : public SourcePagesTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(SourceChainTest, EveryLossIsNamedByItsPage) {
  const ChainCase& c = GetParam();
  FakeSource source(c.pages, c.failAfter);
  const RunOutcome o = runSource(&source);
  EXPECT_EQ(o.pages, c.written);
  EXPECT_EQ(o.lossSeen, c.loss);
  std::string expected;
  for (const std::string& line : c.lines) expected += line + "\n";
  EXPECT_EQ(o.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Chains, SourceChainTest, ::testing::ValuesIn(chainCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// A document of more pages than a run converts: the first ones written, the
// rest said to be left, and the run a loss; one of exactly that many is no
// loss.
TEST_F(SourcePagesTest, PagesPastTheLimitAreNamed) {
  for (const uint32_t count : {3u, 4u}) {
    std::vector<FakePage> pages;
    for (uint32_t i = 0; i < count; ++i) {
      FakePage p = smallPage(i);
      p.page.width = p.page.rows = 8;
      p.rows = Rows(8, Row(8, 0));
      pages.push_back(p);
    }
    FakeSource source(pages);
    const RunOutcome o = runSource(&source, false, false, kFirstPage + 2);
    EXPECT_EQ(o.pages, 3u);
    EXPECT_EQ(o.lossSeen, count > 3) << count;
    EXPECT_EQ(o.err, count > 3 ? "finefax: doc.pdf: more than 3 pages; pages after page 3 are not converted\n" : "");
  }
}

// -v names the source's form and what was assumed of its density.
TEST_F(SourcePagesTest, VerboseLineSaysTheFormAndTheAssumption) {
  FakePage p = smallPage(1);
  p.page.width = 2480;
  p.page.rows = 3508;
  p.rows = greyRows(2480, 3508, 1);
  p.page.form = "JPEG YCbCr 8-bit";
  EXPECT_FALSE(densityPlausible(2480, 3508, 72, 72, &p.page.note));
  p.page.xDpi = p.page.yDpi = 0;
  FakeSource source({p});
  const RunOutcome o = runSource(&source, false, true);
  EXPECT_EQ(o.err.rfind("finefax: doc.pdf: page 1: JPEG YCbCr 8-bit (density 72x72 dpi would make it 34.4 x 48.7 in; "
                        "taken as none) 2480x3508 without a usable resolution (taken as 8.47 in wide, square pixels) "
                        "-> scaled to 1728x",
                        0),
            0u)
      << o.err;
}

struct DensityCase {
  uint32_t width;
  uint32_t rows;
  double dpi;
  bool plausible;
};

TEST(DensityTest, APageOfMoreThanSeventeenInchesIsNoDensity) {
  const DensityCase cases[] = {
      {2480, 3508, 72, false},  // an A4 photo at a camera's 72 dpi: 34 x 49 in
      {2480, 3508, 96, false},
      {2480, 3508, 300, true},
      {3508, 4961, 300, true},  // A3
      {1920, 1080, 96, false},  // a screenshot, 20 in wide
      {800, 600, 96, true},
      {100, 100, 0, true},      // none: nothing to judge
  };
  for (const DensityCase& c : cases) {
    std::string note;
    EXPECT_EQ(densityPlausible(c.width, c.rows, c.dpi, c.dpi, &note), c.plausible) << c.width << "x" << c.rows;
    EXPECT_EQ(note.empty(), c.plausible);
  }
}

TEST(SniffTest, InputsAreToldByTheirFirstBytes) {
  struct Case {
    std::string head;
    InputKind kind;
  };
  const Case cases[] = {
      {std::string("II*\0", 4), InputKind::Tiff},
      {std::string("MM\0*", 4), InputKind::Tiff},
      {std::string("II+\0", 4), InputKind::Tiff},  // BigTIFF
      {"%PDF-1.7\n", InputKind::Pdf},
      {std::string(1000, ' ') + "%PDF-1.4", InputKind::Pdf},  // after a header line, within the first kilobyte
      {std::string(1020, ' ') + "%PDF-1.4", InputKind::Unknown},
      {"%PDF", InputKind::Unknown},
      {"\xff\xd8\xff\xe0", InputKind::Jpeg},
      {"\xff\xd8", InputKind::Unknown},
      {"\x89PNG\r\n\x1a\n", InputKind::Png},
      {"\x89PNG\r\n", InputKind::Unknown},
      {"GIF89a", InputKind::Unknown},
      {"", InputKind::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniffInput(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()), c.kind)
        << c.head.substr(0, 16);
  }
}

}  // namespace
