// End-to-end tests of what the tool says of a page it converts: -v names the
// page as it is meant to be seen (upright) and how it was made so, a tiny
// page without a resolution is placed under -f without being blown up, a
// DateTime in a near form is rewritten in TIFF's, and one that no reader
// could parse is left out with a note. Then, in the tool's process, how
// libtiff's words reach the monitor while rows are read.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"
#include "finefax.h"

namespace {

// A fine fax page stored turned a quarter: 10 rows of 1728 pixels once
// upright, stored as 1728 rows of 10, its resolutions swapped with it.
PageSpec storedTurned(uint16_t orientation) {
  PageSpec p = page(10, 1728, 204.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 5);
  p.xResolution = 196.0f;
  p.orientation = orientation;
  return p;
}

PageSpec withOrientation(PageSpec p, uint16_t orientation) {
  p.orientation = orientation;
  return p;
}

PageSpec dated(const char* dateTime) {
  PageSpec p = page(1728, 2, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1);
  p.dateTime = dateTime;
  return p;
}

// The DateTime of each output page; "" for none.
std::vector<std::string> dateTimes(const std::string& path) {
  std::vector<std::string> texts;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return texts;
  do {
    const char* text = nullptr;
    texts.push_back(TIFFGetField(tif, TIFFTAG_DATETIME, &text) == 1 && text != nullptr ? text : "");
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return texts;
}

struct ReportCase {
  const char* name;
  std::vector<PageSpec> pages;
  std::vector<std::string> options;
  int status;
  std::string err;  // every line of standard error that is the tool's own
  std::vector<std::string> dateTimes;  // of the output pages; empty: not looked at
};

const char kFine[] = " (G3 1D, 204x196)\n";

const ReportCase kReportCases[] = {
    // Upright first, then how: the size is the page's once upright, and the
    // class is that of its rows. The stored rows' row-identity bits,
    // turned, make a row of alternating pixels from a black first one.
    {"StoredTurnedMadeUprightUnderFit", {storedTurned(6)}, {"-f", "-v"}, 0,
     std::string("finefax: in.tif: page 1: 1728x10 at 204x196 dpi (fine) -> turned right (Orientation 6), copied, "
                 "10 rows") +
         kFine +
         "finefax: in.tif: page 1: 1 row alternates pixel by pixel from a black first pixel, which libtiff's fax "
         "decoder cannot read; written with its first pixel white\n",
     {}},
    {"StoredTurnedOtherWayHalvedUnderC", {storedTurned(8)}, {"-c", "-f", "-v"}, 0,
     "finefax: in.tif: page 1: 1728x10 at 204x196 dpi (fine) -> turned left (Orientation 8), halved to 5 rows (G3 1D, "
     "204x98)\n",
     {}},
    {"TransposedMadeUpright", {storedTurned(5)}, {"-f", "-v"}, 0,
     std::string("finefax: in.tif: page 1: 1728x10 at 204x196 dpi (fine) -> turned right and mirrored (Orientation 5), "
                 "copied, 10 rows") +
         kFine,
     {}},
    {"UpsideDownInEveryMode",
     {withOrientation(page(1728, 4, 98.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2), 3)},
     {"-v"}, 0,
     std::string("finefax: in.tif: page 1: 1728x4 at 204x98 dpi (normal) -> turned half round (Orientation 3), doubled "
                 "to 8 rows") +
         kFine,
     {}},
    // Without -f a quarter turn is not made: the page is named as stored.
    {"StoredTurnedKeptOnItsSide", {storedTurned(6)}, {"-v"}, 0,
     std::string("finefax: in.tif: page 1: 10x1728 at 196x204 dpi (not a fax resolution) -> copied, 1728 rows") + kFine +
         "finefax: in.tif: page 1: 10 pixels wide, not a fax width (1728, 2048 or 2432), and at 196x204 dpi, not a fax "
         "resolution (98, 196 or 392 lines per inch); converted, but a fax machine may refuse or misprint it (-f fits "
         "it)\n"
         "finefax: in.tif: page 1: stored turned a quarter (Orientation 6); converted as stored, on its side (-f "
         "turns it upright)\n",
     {}},
    // A few pixels without a resolution: at the fax's own 204 dpi, kept at
    // their size and centred, not scaled 1728 times up (which no scaler
    // does).
    {"TinyPageWithoutResolutionUnderFit", {page(1, 1, 0.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 4)},
     {"-f", "-v"}, 0,
     std::string("finefax: in.tif: page 1: 1x1 without a usable resolution (taken at 204 dpi, square pixels) -> kept "
                 "at 1x1, centred on 1728") +
         kFine,
     {}},
    // Binary bytes and another format are no DateTime: left out, the last
    // good one written instead, and the status kept.
    {"DateTimeNotOfTiffFormLeftOut",
     {dated("2024:01:02 03:04:05"), dated("\x01\xfe\x7f binary"), dated("02.01.2024 03:04:05"),
      dated("2025:06:07 08:09:10")},
     {}, 0,
     "finefax: in.tif: page 2: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n"
     "finefax: in.tif: page 3: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n",
     {"2024:01:02 03:04:05", "2024:01:02 03:04:05", "2024:01:02 03:04:05", "2025:06:07 08:09:10"}},
    // TIFF's form but for the separators, as fax stacks and ISO 8601 write
    // it: the same date in TIFF's form. Anything further from it is dropped.
    {"NearDateTimesRewritten",
     {dated("2013/08/22 02:37:09"), dated("2014-09-23 03:38:10"), dated("2015-10-24T04:39:11"),
      dated("2016/11-25 05:40:12"), dated("2017/12/26T06:41:13"), dated("2018-01-27T07:42:14Z"),
      dated("2019-02-28 08:43"), dated("2020/3/29 09:44:15"), dated("2021-04-30T10:45:16+02:00")},
     {}, 0,
     "finefax: in.tif: page 4: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n"
     "finefax: in.tif: page 5: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n"
     "finefax: in.tif: page 6: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n"
     "finefax: in.tif: page 7: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n"
     "finefax: in.tif: page 8: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n"
     "finefax: in.tif: page 9: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n",
     {"2013:08:22 02:37:09", "2014:09:23 03:38:10", "2015:10:24 04:39:11", "2015:10:24 04:39:11",
      "2015:10:24 04:39:11", "2015:10:24 04:39:11", "2015:10:24 04:39:11", "2015:10:24 04:39:11",
      "2015:10:24 04:39:11"}},
    {"BadDateTimeBeforeAnyGoodOne", {dated("yesterday"), dated(nullptr)}, {}, 0,
     "finefax: in.tif: page 1: its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page\n",
     {"", ""}},
};

class ReportTest : public CliTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, SaysWhatThePageWasAndBecame) {
  const ReportCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), c.pages));
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"in.tif", "out.tif"});

  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(withoutCost(r.err), c.err);
  EXPECT_EQ(pageCount(dir.path("out.tif")), static_cast<int>(c.pages.size()));
  if (!c.dateTimes.empty()) {
    EXPECT_EQ(dateTimes(dir.path("out.tif")), c.dateTimes);
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// libtiff's words about an input opened with inputOptions, in the tool's
// process: what a watch marks, and only while it is open.

TEST(LibraryWatchTest, MarksOnlyWhatLibtiffSaysWhileItIsOpen) {
  initRunState();
  TempDir dir;
  const std::string path = dir.path("in.tif");
  ASSERT_TRUE(writeTiff(path, {PageSpec{}}));
  runOptions.inputName = path;
  const TiffHandle input(TIFFOpenExt(path.c_str(), "rm", inputOptions().get()));
  ASSERT_NE(input, nullptr);
  testing::internal::CaptureStderr();
  TIFFWarningExtR(input.get(), "test", "before");
  EXPECT_FALSE(runState.library.complained);
  {
    const LibraryWatch watch(LibraryWatch::Kind::Decoding);
    EXPECT_FALSE(watch.complained());
    TIFFErrorExtR(input.get(), "test", "while a row decodes");
    EXPECT_TRUE(watch.complained());
  }
  EXPECT_FALSE(runState.library.decoding);
  runState.library.complained = false;
  TIFFErrorExtR(input.get(), "test", "after");
  EXPECT_FALSE(runState.library.complained) << "a closed watch marks nothing";
  {
    LibraryWatch probe(LibraryWatch::Kind::Probing);
    TIFFErrorExtR(input.get(), "test", "past the page");
    EXPECT_TRUE(probe.complained());
    probe.restart();
    EXPECT_FALSE(probe.complained());
    TIFFErrorExtR(input.get(), "test", "further past the page");
  }
  EXPECT_FALSE(runState.library.probing);
  EXPECT_FALSE(runState.library.complained) << "a probe's words are not the page's";
  const std::string err = testing::internal::GetCapturedStderr();
  // A probe's words are neither shown nor counted against the cap.
  EXPECT_EQ(runState.library.shown, 3u);
  EXPECT_EQ(err.find("past the page"), std::string::npos) << err;
  EXPECT_NE(err.find("test: while a row decodes.\n"), std::string::npos) << err;
}

}  // namespace
