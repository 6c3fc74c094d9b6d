// A fixture for tests that read pages as the tool does: files written by
// the test into a temporary folder, opened with the tool's message
// handlers and limits, unmapped ("rm": libtiff reads strips into its own
// buffer, and fails them differently from a mapped file), and read
// through readPage.
#ifndef FINEFAX_TESTS_PAGE_READ_FIXTURE_H
#define FINEFAX_TESTS_PAGE_READ_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

  // Reads page `index` of the open input through readPage, the pages
  // before it read by the same context or not: `record` holds all but its
  // rows, which are returned.
  TiffBuffer read(uint32_t index, PageResult* result) {
    record = readPage(input.get(), index, runOptions, &context);
    *result = record.result;
    return std::move(record.rows);
  }

  // Writes `pages` (as `name` in the folder), then reads page `index` back
  // through readPage.
  TiffBuffer convert(const std::vector<PageSpec>& pages, uint32_t index, PageResult* result,
                     const std::string& name = "in.tif") {
    const std::string path = dir.path(name);
    EXPECT_TRUE(writeTiff(path, pages));
    open(path);
    if (!input) return nullptr;
    return read(index, result);
  }

  // The page held in `page` as rows of the last page read's geometry.
  Rows pageRows(const TiffBuffer& page) const {
    Rows rows;
    for (uint32_t r = 0; r < record.outLines; ++r) {
      const uint8_t* start = page.get() + uint64_t{r} * record.bytesPerRow;
      rows.emplace_back(start, start + record.bytesPerRow);
    }
    return rows;
  }

  TempDir dir;
  TiffHandle input;
  PageContext context;
  PageRecord record;  // the last page read
};

#endif  // FINEFAX_TESTS_PAGE_READ_FIXTURE_H
