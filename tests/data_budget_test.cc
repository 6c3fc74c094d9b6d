// Strips that point at the same bytes, within a page or across pages, or
// that overlap, make a few kilobytes declare any amount of work. The run's
// decoding is held to what the file's distinct bytes can honestly expand to:
// such pages are refused, while the same pages each with data of their own
// (an honest file of white pages, Group 4's densest coding) all convert.
#include <algorithm>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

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

}  // namespace
