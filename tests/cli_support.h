// What the end-to-end tests share: a fresh folder per case, a small good
// input, and a check of a whole output file, field for field and row for row.
#ifndef FINEFAX_CLI_SUPPORT_H
#define FINEFAX_CLI_SUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "run_tool.h"
#include "tiff_fixture.h"

inline constexpr char kUsage[] = "usage: finefax  [ -c ] input output\nTry 'finefax --help' for every option.\n";

bool exists(const std::string& path);  // as a name: a dangling link exists too

// Pages libtiff finds in the file; -1 when it cannot open it.
int pageCount(const std::string& path);

bool endsWith(const std::string& s, const std::string& tail);

// `err` without what -v says of the pages' cost on the line (", N bytes,
// S s at 14,400 bit/s" after each page, and the run's total line), for
// tests of what the lines say the pages were and became.
std::string withoutCost(const std::string& err);

// The lines of `err` that are the tool's own ("finefax: ...", libtiff's
// words passed on left out), in order.
std::string ownLines(const std::string& err);

class CliTest : public ::testing::Test {
 protected:
  // A small valid two-page input, in.tif.
  std::string goodInput() {
    PageSpec page;
    EXPECT_TRUE(writeTiff(dir.path("in.tif"), {page, page}));
    return "in.tif";
  }
  TempDir dir;
};

enum class Expect { Copy, Double, Halve, Quarter };

struct ExpectedPage {
  PageSpec inputPage;
  Expect mode;
  float yResolution;  // declared on the output page
  const char* dateTime;  // "": the page has no DateTime field
  const char* description;
};

Rows expectedRows(const ExpectedPage& p);


PageSpec page(uint32_t width, uint32_t rows, float yRes, uint16_t compression, uint16_t photometric,
              uint32_t seed);

// Asserts that `path` holds exactly `pages`: the fixed fax fields (those of
// `coding`, as --coding names it), each page's number of the total, the
// declared resolution, the texts and every row.
void checkOutput(const std::string& path, const std::vector<ExpectedPage>& pages,
                 const std::string& coding = "mh");

std::vector<PageSpec> specsOf(const std::vector<ExpectedPage>& pages);

#endif  // FINEFAX_CLI_SUPPORT_H
