// A file cut short anywhere, the way a broken transfer leaves it, must never
// end as a clean run with less than the whole file's pages: status 0 only
// with exactly the output of the whole file. Classic TIFF as libtiff lays it
// out (each page's data, then its entry table, then the values that do not
// fit in it), the same pages with each directory's values before its table
// (as other writers do), and BigTIFF.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "finefax.h"
#include "cli_support.h"

namespace {

uint32_t get32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);  // the fixture writes the machine's order: little-endian here
  return v;
}
uint16_t get16(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}
void put32(std::string* s, size_t at, uint32_t v) { std::memcpy(s->data() + at, &v, 4); }

unsigned typeBytes(uint16_t type) {
  switch (type) {
    case TIFF_SHORT:
      return 2;
    case TIFF_LONG:
      return 4;
    case TIFF_RATIONAL:
      return 8;
    default:
      return 1;  // ASCII, BYTE: all the fixture writes besides
  }
}

// The same classic little-endian file laid out page by page as data, values
// and then the entry table with its next-page pointer, so that a cut inside
// the pointer leaves every value of the page readable.
std::string valuesFirst(const std::string& in) {
  std::string out = in.substr(0, 8);
  size_t pointerAt = 4;
  for (const DirectoryInfo& d : directories(in)) {
    std::string table = in.substr(d.offset, 2 + 12 * d.tags.size());
    // The strips first; their offsets are then rewritten.
    size_t offsetsAt = 0;
    size_t countsAt = 0;
    for (size_t i = 0; i < d.tags.size(); ++i) {
      if (d.tags[i] == TIFFTAG_STRIPOFFSETS) offsetsAt = 2 + 12 * i;
      if (d.tags[i] == TIFFTAG_STRIPBYTECOUNTS) countsAt = 2 + 12 * i;
    }
    EXPECT_EQ(get32(table, offsetsAt + 4), 1u) << "one strip a page";
    const uint32_t start = get32(table, offsetsAt + 8);
    const uint32_t bytes = get32(table, countsAt + 8);
    put32(&table, offsetsAt + 8, static_cast<uint32_t>(out.size()));
    out += in.substr(start, bytes);
    for (size_t i = 0; i < d.tags.size(); ++i) {
      const size_t entry = 2 + 12 * i;
      const uint64_t size = uint64_t{typeBytes(get16(table, entry + 2))} * get32(table, entry + 4);
      if (size <= 4) continue;
      if (out.size() % 2 != 0) out += '\0';
      const uint32_t at = get32(table, entry + 8);
      put32(&table, entry + 8, static_cast<uint32_t>(out.size()));
      out += in.substr(at, static_cast<size_t>(size));
    }
    if (out.size() % 2 != 0) out += '\0';
    put32(&out, pointerAt, static_cast<uint32_t>(out.size()));
    out += table;
    pointerAt = out.size();
    out += std::string(4, '\0');
  }
  return out;
}

// A run as the tool makes it, in this process: whether it would end with
// status 0, and what it wrote.
struct InProcessRun {
  bool opened = false;
  bool clean = false;
  std::string output;
};

InProcessRun convert(const std::string& in, const std::string& out) {
  initRunState();
  runOptions.inputName = in;
  runState.outputName = out;
  runState.library.show = false;
  InProcessRun run;
  testing::internal::CaptureStderr();
  TiffHandle input(TIFFOpenExt(in.c_str(), "rm", inputOptions().get()));
  if (input) {
    run.opened = true;
    TiffHandle output(TIFFOpen(out.c_str(), "w"));
    copyPages(output.get(), input.get(), kFirstPage, kLastPage);
    const bool written = finishOutput(output.get()) && runState.pageCount > 0;
    output.reset();
    run.clean = written && !runState.lossSeen();
    run.output = readFile(out);
  }
  testing::internal::GetCapturedStderr();
  return run;
}

struct LayoutCase {
  const char* name;
  bool big;
  bool valuesBeforeTable;
};

const LayoutCase kLayouts[] = {
    {"ClassicAsLibtiffWritesIt", false, false},
    {"ClassicValuesBeforeTable", false, true},
    {"BigTiff", true, false},
};

class CutFileTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  TempDir dir;
};

TEST_P(CutFileTest, IsCleanOnlyWhenWhole) {
  const LayoutCase& c = GetParam();
  // Normal pages, doubled: a lost vertical resolution would show. Each has
  // its own DateTime, a value outside the table.
  std::vector<PageSpec> pages(3);
  const char* const times[] = {"2026:12:15 10:00:01", "2026:12:15 10:00:02", "2026:12:15 10:00:03"};
  for (uint32_t i = 0; i < 3; ++i) {
    pages[i].width = 64;
    pages[i].rows = 4;
    pages[i].compression = COMPRESSION_CCITTFAX3;
    pages[i].seed = i;
    pages[i].dateTime = times[i];
  }
  ASSERT_TRUE(writeTiff(dir.path("whole.tif"), pages, c.big));
  std::string bytes = readFile(dir.path("whole.tif"));
  if (c.valuesBeforeTable) bytes = valuesFirst(bytes);
  writeFile(dir.path("whole.tif"), bytes);
  const InProcessRun whole = convert(dir.path("whole.tif"), dir.path("whole-out.tif"));
  ASSERT_TRUE(whole.clean);
  ASSERT_EQ(pageCount(dir.path("whole-out.tif")), 3);

  uint32_t opened = 0;
  for (size_t size = 8; size < bytes.size(); ++size) {
    writeFile(dir.path("cut.tif"), bytes.substr(0, size));
    const InProcessRun cut = convert(dir.path("cut.tif"), dir.path("cut-out.tif"));
    opened += cut.opened ? 1 : 0;
    if (cut.clean) {
      EXPECT_EQ(cut.output, whole.output) << "status 0 for the file cut to " << size << " bytes";
    }
  }
  // The sweep reaches past the first directory.
  EXPECT_GT(opened, bytes.size() / 3);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CutFileTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
