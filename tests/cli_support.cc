/*
 * Compares what a run of the tool left behind, its stderr text and its TIFF output, with what a
 * test expects. The text helpers work on whole lines: one group recognises the cost suffix by
 * reading a line backwards from its end, another sorts the tool's own lines from those passed on
 * from libtiff. For files, the expected rows are computed from the input page's spec and a
 * row-merging mode, then checkOutput holds them against the decoded output, page by page in order.
 * No state is shared between calls.
 */
#include "cli_support.h"

#include <sys/stat.h>

#include <set>
#include <sstream>

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

int pageCount(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return -1;
  int n = 0;
  // TIFFOpen in mode "r" has already read the first directory, so it counts before the first
  // advance. A later directory that cannot be read ends the loop too, and the result is then the
  // number of pages before it.
  do ++n;
  while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return n;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test must come first: with a longer tail the unsigned subtraction would wrap round.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

namespace {

// Whether `text` is digits, a full stop and one digit ("40.6").
bool isSeconds(const std::string& text) {
  const size_t dot = text.find('.');
  // In "40.6" the stop is at 2 and the size is 4, so 2 + 2 fits; ".6" and "1.25" are refused here,
  // and a second stop fails the digit loop below.
  if (dot == 0 || dot == std::string::npos || dot + 2 != text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

bool isCount(const std::string& text) {
  // The empty case needs its own test, because find_first_not_of gives npos for it as well.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Where ", N bytes, S s at 14,400 bit/s" starts at the end of `line`, or
// npos when it does not end so.
size_t costAt(const std::string& line) {
  // Peels the line from its end: "..., 1254 bytes, 0.7 s at 14,400 bit/s" loses the rate, then
  // "0.7", then " bytes,", which leaves "..., 1254".
  static const std::string kRate = " s at 14,400 bit/s";
  if (!endsWith(line, kRate)) return std::string::npos;
  const std::string head = line.substr(0, line.size() - kRate.size());
  const size_t secondsAt = head.rfind(' ');
  if (secondsAt == std::string::npos || !isSeconds(head.substr(secondsAt + 1))) return std::string::npos;
  static const std::string kBytes = " bytes,";
  const std::string beforeSeconds = head.substr(0, secondsAt);
  if (!endsWith(beforeSeconds, kBytes)) return std::string::npos;
  const std::string beforeBytes = beforeSeconds.substr(0, beforeSeconds.size() - kBytes.size());
  // The last ", " is the one before the count, so commas earlier in the line, as in "(G3 1D,
  // 204x196)", stay in the part that is kept.
  const size_t countAt = beforeBytes.rfind(", ");
  if (countAt == std::string::npos || !isCount(beforeBytes.substr(countAt + 2))) return std::string::npos;
  return countAt;
}

}  // namespace

std::string withoutCost(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = costAt(line);
    if (at == std::string::npos) {
      kept += line + "\n";
      continue;
    }
    // The run's total: "finefax: FILE: N pages, ..." with nothing else.
    const std::string what = line.substr(0, at);
    // For "finefax: in.tif: 2 pages" the last ": " leaves "2 pages", and the line is dropped; a
    // page's line leaves text such as "1728x4 at ...", whose first word is no plain number, so it
    // is kept without its cost.
    const size_t name = what.rfind(": ");
    const std::string count = name == std::string::npos ? "" : what.substr(name + 2);
    const size_t space = count.find(' ');
    if (line.rfind("finefax: ", 0) == 0 && space != std::string::npos && isCount(count.substr(0, space)) &&
        (count.substr(space) == " page" || count.substr(space) == " pages")) {
      continue;
    }
    kept += what + "\n";
  }
  return kept;
}

std::string ownLines(const std::string& err) {
  std::string own;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    // The newline stays on the line, since the test for libtiff's closing ".\n" below depends on
    // it.
    const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    // libtiff's words carry the tool's prefix too, and end with a full
    // stop, which the tool's own lines never do.
    if (line.rfind("finefax: ", 0) == 0 && !endsWith(line, ".\n")) own += line;
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return own;
}

Rows expectedRows(const ExpectedPage& p) {
  Rows in = maskPadding(specRows(p.inputPage), p.inputPage.width);
  if (p.inputPage.photometric == PHOTOMETRIC_MINISBLACK) {
    // Masked again after the inversion, so that bits past the width cannot make a row differ from
    // the masked rows checkOutput reads.
    for (Row& row : in) row = maskPadding({invertRow(row)}, p.inputPage.width)[0];
  }
  Rows out;
  const size_t group = p.mode == Expect::Halve ? 2 : p.mode == Expect::Quarter ? 4 : 1;
  // A short last group is merged from the rows it has: 5 rows halved give 3, the last alone, and
  // quartered give 2.
  for (size_t r = 0; r < in.size(); r += group) {
    Row merged = in[r];
    for (size_t k = r + 1; k < r + group && k < in.size(); ++k) merged = orRows(merged, in[k]);
    out.push_back(merged);
    if (p.mode == Expect::Double) out.push_back(merged);
  }
  return out;
}

PageSpec page(uint32_t width, uint32_t rows, float yRes, uint16_t compression, uint16_t photometric,
              uint32_t seed) {
  // Whatever is not an argument keeps PageSpec's default, such as the horizontal resolution, which
  // tests set afterwards where it matters.
  PageSpec p;
  p.width = width;
  p.rows = rows;
  p.yResolution = yRes;
  p.compression = compression;
  p.photometric = photometric;
  p.seed = seed;
  return p;
}

// A failed ASSERT returns from this function only, so the calling test goes on unless it looks for
// the failure itself.
void checkOutput(const std::string& path, const std::vector<ExpectedPage>& pages, const std::string& coding) {
  const bool group4 = coding == "mmr";
  // Group3Options (292), or Group4Options (293) on a Group 4 page.
  const uint16_t optionsTag = group4 ? TIFFTAG_GROUP4OPTIONS : TIFFTAG_GROUP3OPTIONS;
  // Compared as a whole set, so an extra field fails the test just as a missing one does.
  const std::set<uint16_t> kFields{254, 256, 257, 258, 259, 262, 266, 270, 273,
                                   277, 278, 279, 282, 283, 284, optionsTag, 296, 297, 306};
  const std::vector<DirectoryInfo> dirs = directories(readFile(path));
  ASSERT_EQ(dirs.size(), pages.size());
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const ExpectedPage& p = pages[i];
    // No DateTime at all rather than an empty one, which is no valid date.
    std::set<uint16_t> fields = kFields;
    if (*p.dateTime == '\0') fields.erase(TIFFTAG_DATETIME);
    EXPECT_EQ(std::set<uint16_t>(dirs[i].tags.begin(), dirs[i].tags.end()), fields);
    ASSERT_TRUE(TIFFSetDirectory(tif, static_cast<tdir_t>(i)));
    // TIFFGetField leaves a variable alone when the field is absent, so the numbers start at
    // values a right page would not have: photometric at 9, because 0 is min-is-white, and
    // codingOptions at 99, because 0 is expected for "mh" and "mmr".
    uint32_t width = 0, length = 0, rowsPerStrip = 0, codingOptions = 99, subfileType = 0;
    uint16_t pageIndex = 999, pageTotal = 999;
    uint16_t compression = 0, photometric = 9, fill = 0, unit = 0, planar = 0, bps = 0, spp = 0;
    float xRes = 0, yRes = 0;
    const char* dateTime = nullptr;
    const char* description = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, optionsTag, &codingOptions);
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
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType);
    TIFFGetField(tif, TIFFTAG_PAGENUMBER, &pageIndex, &pageTotal);
    const Rows expected = expectedRows(p);
    EXPECT_EQ(width, p.inputPage.width);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(rowsPerStrip, expected.size());
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    EXPECT_EQ(compression, group4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    EXPECT_EQ(codingOptions, coding == "mr" ? uint32_t{GROUP3OPT_2DENCODING} : 0u);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(fill, FILLORDER_LSB2MSB);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(bps, 1);
    EXPECT_EQ(spp, 1);
    EXPECT_EQ(xRes, 204.0f);
    EXPECT_EQ(yRes, p.yResolution);
    // EXPECT_STREQ takes two null pointers as equal, which is how a page without a date passes.
    EXPECT_STREQ(dateTime, *p.dateTime == '\0' ? nullptr : p.dateTime);
    EXPECT_STREQ(description, p.description);
    // TIFF Class F: a page of a document, numbered from 0 of the pages written.
    EXPECT_EQ(subfileType, uint32_t{FILETYPE_PAGE});
    EXPECT_EQ(pageIndex, i);
    EXPECT_EQ(pageTotal, pages.size());
    EXPECT_EQ(maskPadding(readRows(tif), p.inputPage.width), expected);
  }
  TIFFClose(tif);
}

// Keeps the order, so one list can give both the input's pages and the expectations checkOutput
// matches by index.
std::vector<PageSpec> specsOf(const std::vector<ExpectedPage>& pages) {
  std::vector<PageSpec> inputPages;
  for (const ExpectedPage& p : pages) inputPages.push_back(p.inputPage);
  return inputPages;
}

