// A fixture for tests that read pages as the tool does: files written by
// the test into a temporary folder, opened with the tool's message
// handlers and limits, unmapped ("rm": libtiff reads strips into its own
// buffer, and fails them differently from a mapped file), and read
// through readPage.
#ifndef FINEFAX_TESTS_PAGE_READ_FIXTURE_H
#define FINEFAX_TESTS_PAGE_READ_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finefax.h"
#include "tiff_fixture.h"

class PageReadTest : public ::testing::Test {
 protected:
  void SetUp() override { initRunState(); }

  // Opens `path` as the tool does.
  void open(const std::string& path) {
    runOptions.inputName = path;
    input.reset(TIFFOpenExt(path.c_str(), "rm", inputOptions().get()));
    ASSERT_NE(input, nullptr);
  }

  // Writes `pages` (as `name` in the folder), then reads page `index` back
  // through readPage.
  TiffBuffer convert(const std::vector<PageSpec>& pages, uint32_t index, PageResult* result,
                     const std::string& name = "in.tif") {
    const std::string path = dir.path(name);
    EXPECT_TRUE(writeTiff(path, pages));
    open(path);
    if (!input) return nullptr;
    return readPage(input.get(), index, result);
  }

  // The page held in `page` as rows of runState's geometry.
  static Rows pageRows(const TiffBuffer& page) {
    Rows rows;
    for (uint32_t r = 0; r < runState.outLines; ++r) {
      const uint8_t* start = page.get() + uint64_t{r} * runState.bytesPerRow;
      rows.emplace_back(start, start + runState.bytesPerRow);
    }
    return rows;
  }

  TempDir dir;
  TiffHandle input;
};

#endif  // FINEFAX_TESTS_PAGE_READ_FIXTURE_H
