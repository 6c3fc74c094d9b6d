// Orientation in both modes, and -f as a user meets it: fax pages untouched
// to the byte, other pages fitted, named with -v and never warned about.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"
#include "finefax.h"

namespace {

// Pixel (x, y) of packed rows, 1 = black.
bool pixel(const Rows& rows, uint32_t x, uint32_t y) { return ((rows[y][x / 8] >> (7 - x % 8)) & 1) != 0; }

void setPixel(Rows* rows, uint32_t x, uint32_t y) { (*rows)[y][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }

// The rows a page of `upright` (width x height as seen) is stored as under
// TIFF Orientation `orientation`: stored row r, column c is the upright
// pixel the orientation's name says (5: row 0 is the left side, column 0 the
// top; 6: row 0 the right side, column 0 the top; and so on).
Rows storedRows(const Rows& upright, uint32_t width, uint32_t height, uint16_t orientation) {
  const bool swapped = orientation >= 5;
  const uint32_t storedWidth = swapped ? height : width;
  const uint32_t storedHeight = swapped ? width : height;
  Rows stored(storedHeight, Row((storedWidth + 7) / 8, 0));
  for (uint32_t r = 0; r < storedHeight; ++r) {
    for (uint32_t c = 0; c < storedWidth; ++c) {
      uint32_t x = c, y = r;
      switch (orientation) {
        case 2: x = width - 1 - c; break;
        case 3: x = width - 1 - c; y = height - 1 - r; break;
        case 4: y = height - 1 - r; break;
        case 5: x = r; y = c; break;
        case 6: x = width - 1 - r; y = c; break;
        case 7: x = width - 1 - r; y = height - 1 - c; break;
        case 8: x = r; y = height - 1 - c; break;
        default: break;
      }
      if (pixel(upright, x, y)) setPixel(&stored, c, r);
    }
  }
  return stored;
}

// Upright pages, each stored in every orientation.
struct OrientationCase {
  const char* name;
  uint32_t width;  // upright
  uint32_t height;
  float xResolution;  // upright; 0: no resolution fields
  float yResolution;
  bool compress;
};

const OrientationCase kOrientationCases[] = {
    // Fax pages: converted by class, the merges and doubling on the upright
    // rows (an odd count shows a pairing taken from the wrong end).
    {"NormalFaxPage", 1728, 7, 204.0f, 98.0f, false},
    {"FineFaxPageUnderC", 1728, 7, 204.0f, 196.0f, true},
    // Not a fax page: fitted under -f; copied as it is otherwise.
    {"Picture", 45, 30, 72.0f, 72.0f, false},
    {"LandscapeScanUnderC", 300, 200, 30.0f, 30.0f, true},
};

class OrientationTest : public CliTest,
                        public ::testing::WithParamInterface<std::tuple<OrientationCase, uint16_t, bool>> {};

// The page stored in each orientation comes out as the upright page would:
// always for 1 to 4, under -f for 5 to 8, which otherwise go out as stored.
TEST_P(OrientationTest, PageComesOutUpright) {
  const OrientationCase& c = std::get<0>(GetParam());
  const uint16_t orientation = std::get<1>(GetParam());
  const bool fit = std::get<2>(GetParam());
  PageSpec upright = page(c.width, c.height, c.yResolution, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 7);
  upright.xResolution = c.xResolution;
  upright.data = maskPadding(specRows(upright), c.width);
  const bool swapped = orientation >= 5;
  PageSpec stored = upright;
  stored.data = storedRows(upright.data, c.width, c.height, orientation);
  stored.orientation = orientation;
  stored.width = swapped ? c.height : c.width;
  stored.rows = swapped ? c.width : c.height;
  stored.xResolution = swapped ? c.yResolution : c.xResolution;
  stored.yResolution = swapped ? c.xResolution : c.yResolution;
  // As stored, with no Orientation field: what a page on its side becomes
  // without -f.
  PageSpec asStored = stored;
  asStored.orientation = 0;
  ASSERT_TRUE(writeTiff(dir.path("upright.tif"), {upright}));
  ASSERT_TRUE(writeTiff(dir.path("stored.tif"), {stored}));
  ASSERT_TRUE(writeTiff(dir.path("as-stored.tif"), {asStored}));

  std::vector<std::string> options;
  if (fit) options.push_back("-f");
  if (c.compress) options.push_back("-c");
  auto run = [&](const std::string& in, const std::string& out) {
    std::vector<std::string> args = options;
    args.push_back(in);
    args.push_back(out);
    return runTool(args, dir.dir);
  };
  const RunResult r = run("stored.tif", "out.tif");
  EXPECT_EQ(r.status, 0) << r.err;
  const bool keptOnItsSide = swapped && !fit;
  const RunResult expected = run(keptOnItsSide ? "as-stored.tif" : "upright.tif", "expected.tif");
  ASSERT_EQ(expected.status, 0) << expected.err;
  EXPECT_EQ(readFile(dir.path("out.tif")), readFile(dir.path("expected.tif")));
  const std::string note = "finefax: stored.tif: page 1: stored turned a quarter (Orientation " +
                           std::to_string(orientation) + "); converted as stored, on its side (-f turns it upright)\n";
  EXPECT_EQ(r.err.find(note) != std::string::npos, keptOnItsSide) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Orientations, OrientationTest,
                         ::testing::Combine(::testing::ValuesIn(kOrientationCases),
                                            ::testing::Values<uint16_t>(1, 2, 3, 4, 5, 6, 7, 8), ::testing::Bool()),
                         [](const auto& paramInfo) {
                           return std::string(std::get<0>(paramInfo.param).name) + "Orientation" +
                                  std::to_string(std::get<1>(paramInfo.param)) +
                                  (std::get<2>(paramInfo.param) ? "Fitted" : "");
                         });

// A file of fax pages, every class and width, several codings and both
// photometric senses: -f changes nothing, to the byte, in either mode.
TEST_F(CliTest, FaxPagesAreTheSameBytesUnderFit) {
  PageSpec fine = page(2048, 9, 196.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 2);
  fine.dateTime = "2026:01:02 03:04:05";
  PageSpec metric = page(1728, 6, 38.5f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 4);
  metric.resolutionUnit = RESUNIT_CENTIMETER;
  PageSpec upsideDown = page(1728, 5, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 5);
  upsideDown.orientation = ORIENTATION_BOTRIGHT;
  ASSERT_TRUE(writeTiff(dir.path("in.tif"),
                        {page(1728, 7, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1), fine,
                         page(2432, 11, 392.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 3), metric,
                         upsideDown}));
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "-c" : "without -c");
    std::vector<std::string> plain{"in.tif", "plain.tif"};
    std::vector<std::string> fitted{"-f", "in.tif", "fitted.tif"};
    if (compress) {
      plain.insert(plain.begin(), "-c");
      fitted.insert(fitted.begin(), "-c");
    }
    const RunResult a = runTool(plain, dir.dir);
    const RunResult b = runTool(fitted, dir.dir);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(readFile(dir.path("fitted.tif")), readFile(dir.path("plain.tif")));
  }
}

// A page of `rows` rows, white but for a black box, so that a fitted page
// has ink to show where it went.
PageSpec boxPage(uint32_t width, uint32_t rows, float dpi) {
  PageSpec p = page(width, rows, dpi, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0);
  p.xResolution = dpi;
  p.data.assign(rows, Row((width + 7) / 8, 0));
  for (uint32_t y = rows / 4; y < rows / 2; ++y) {
    for (uint32_t x = width / 4; x < width / 2; ++x) p.data[y][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return p;
}

struct OutputPage {
  uint32_t width = 0;
  uint32_t rows = 0;
  float yResolution = 0;
};

std::vector<OutputPage> outputPages(const std::string& path) {
  std::vector<OutputPage> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    OutputPage p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.rows);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yResolution);
    pages.push_back(p);
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return pages;
}

// The direction of the turn: a mark at the top left of a landscape page
// goes to the bottom left of the fax page by default (top to the left
// edge), to the top right with -r (top to the right edge); -v names it.
struct TurnCase {
  const char* name;
  std::vector<std::string> options;
  const char* named;      // in the -v line
  uint32_t markX, markY;  // the mark's middle on the output page
  uint32_t elseX, elseY;  // where it would be turned the other way
};

const TurnCase kTurnCases[] = {
    {"LeftByDefault", {"-f", "-v"}, "-> turned left, scaled to 1020x1960", 405, 1862, 1323, 98},
    {"RightWithR", {"-f", "-v", "-r"}, "-> turned right, scaled to 1020x1960", 1323, 98, 405, 1862},
};

class TurnTest : public CliTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnTest, TopGoesWhereTheOptionSays) {
  const TurnCase& c = GetParam();
  // 10 x 5 inches at 200 dpi; the mark is 1 x 0.5 inch at the top left.
  PageSpec landscape = page(2000, 1000, 200.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0);
  landscape.xResolution = 200.0f;
  landscape.data.assign(1000, Row(250, 0));
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 200; ++x) setPixel(&landscape.data, x, y);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {landscape}));
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"in.tif", "out.tif"});
  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  TIFF* tif = TIFFOpen(dir.path("out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  const Rows out = readRows(tif);
  TIFFClose(tif);
  ASSERT_EQ(out.size(), 1960u);
  EXPECT_TRUE(pixel(out, c.markX, c.markY));
  EXPECT_FALSE(pixel(out, c.elseX, c.elseY));
}

INSTANTIATE_TEST_SUITE_P(Turn, TurnTest, ::testing::ValuesIn(kTurnCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A mixed file as a fax server gets it: a fax page, a 300-dpi A4 page, a
// grey page, a landscape scan, a tiny picture with an absurd resolution and
// a US Letter page. Under -f every bilevel page goes out 1728 wide at its
// true size, the grey page too (a blank grey sheet: white paper); -v names
// each fit and no page is called a page a fax machine may refuse.
TEST_F(CliTest, MixedFileFitsEveryPage) {
  PageSpec grey = page(16, 2, 300.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 3);
  grey.bitsPerSample = 8;
  grey.data.assign(2, Row(16, 200));
  const PageSpec scan = boxPage(2388, 1700, 200.0f);
  PageSpec tiny = boxPage(8, 4, 1e-9f);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {page(1728, 5, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1),
                                             boxPage(2480, 3508, 300.0f), grey, scan, tiny,
                                             boxPage(2550, 3300, 300.0f)}));
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "-c" : "without -c");
    std::vector<std::string> args{"-f", "-v", "in.tif", "out.tif"};
    if (compress) args.insert(args.begin(), "-c");
    const RunResult r = runTool(args, dir.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const float lpi = compress ? 98.0f : 196.0f;
    const char* declared = compress ? "(G3 1D, 204x98)\n" : "(G3 1D, 204x196)\n";
    const std::string fitted = compress ? "scaled to 1686x1146" : "scaled to 1686x2292";
    EXPECT_EQ(withoutCost(ownLines(r.err)),
              std::string("finefax: in.tif: page 1: 1728x5 at 204x98 dpi (normal) -> ") +
                  (compress ? "copied, 5 rows " : "doubled to 10 rows ") + declared +
                  "finefax: in.tif: page 2: 2480x3508 at 300x300 dpi -> " + fitted + ", centred on 1728 " + declared +
                  "finefax: in.tif: page 3: grey 8-bit 16x2 at 204x300 dpi -> scaled to 16x1, centred on 1728; "
                  "text; 0 % halftoned " + declared +
                  "finefax: in.tif: page 4: 2388x1700 at 200x200 dpi -> turned left, scaled to 1734x" +
                  (compress ? "1170" : "2340") + ", trimmed to 1728 (white margins) " + declared +
                  "finefax: in.tif: page 5: 8x4 without a usable resolution (taken at 204 dpi, square pixels) "
                  "-> " +
                  (compress ? "scaled to 8x2" : "kept at 8x4") + ", centred on 1728 " + declared +
                  "finefax: in.tif: page 6: 2550x3300 at 300x300 dpi -> scaled to 1734x" + (compress ? "1078" : "2156") +
                  ", trimmed to 1728 (white margins) " + declared);
    const std::vector<OutputPage> pages = outputPages(dir.path("out.tif"));
    ASSERT_EQ(pages.size(), 6u);
    const uint32_t expectedRows[2][6] = {{10, 2292, 1, 2340, 4, 2156}, {5, 1146, 1, 1170, 2, 1078}};
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE("output page " + std::to_string(i + 1));
      EXPECT_EQ(pages[i].width, 1728u);
      EXPECT_EQ(pages[i].rows, expectedRows[compress][i]);
      EXPECT_EQ(pages[i].yResolution, lpi);
    }
  }
}

// A resolution that makes a 300-dpi A4 scan a stamp (1200 dpi) or a poster
// (72) is not its size: the page comes out as the same page declaring 300
// would, to the byte, and -v says what it declared and what it was taken for.
TEST_F(CliTest, ImpossibleResolutionTakenForThePaper) {
  ASSERT_TRUE(writeTiff(dir.path("true.tif"), {boxPage(2480, 3508, 300.0f)}));
  ASSERT_EQ(runTool({"-f", "true.tif", "true-out.tif"}, dir.dir).status, 0);
  const struct {
    float declared;
    const char* size;
  } cases[] = {{1200.0f, "2.07 x 2.92 in"}, {72.0f, "34.44 x 48.72 in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared);
    ASSERT_TRUE(writeTiff(dir.path("in.tif"), {boxPage(2480, 3508, c.declared)}));
    const RunResult r = runTool({"-f", "-v", "in.tif", "out.tif"}, dir.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(withoutCost(ownLines(r.err)), "finefax: in.tif: page 1: 2480x3508 at " +
                                                std::to_string(static_cast<int>(c.declared)) + "x" +
                                                std::to_string(static_cast<int>(c.declared)) +
                                                " dpi, which would make it " + c.size +
                                                "; taken as A4 at 300.01 dpi -> scaled to 1686x2292, centred on 1728 "
                                                "(G3 1D, 204x196)\n");
    EXPECT_EQ(readFile(dir.path("out.tif")), readFile(dir.path("true-out.tif")));
  }
}

// A photo dithered in a 1-bit scan (a grey ramp, white to black, by an
// 8 x 8 ordered dither or by noise) keeps its tone under -f: the scaler
// alone keeps every dot, and the 600-dpi ordered ramp came out 96 % black
// for 50 %. The strokes above and below it (bars, a 1-pixel rule) come out
// to the bit as on the same page without the photo. Under -c too, where
// the page is scaled by pairs of rows before the photo is redrawn.
TEST_F(CliTest, DitheredPhotoKeepsItsToneAndTheRestItsBits) {
  const uint8_t kBayer2[2][2] = {{0, 2}, {3, 1}};
  // Bayer's dispersed dots: the finest alternation weighs most.
  auto bayer = [&](uint32_t x, uint32_t y) {  // 0 to 63
    uint32_t v = 0;
    for (uint32_t bit = 0; bit < 3; ++bit) v = v * 4 + kBayer2[(y >> bit) & 1][(x >> bit) & 1];
    return v;
  };
  auto noise = [](uint32_t x, uint32_t y) { return ((x * 73856093u) ^ (y * 19349663u)) * 2654435761u >> 26; };
  for (const bool normal : {false, true})
  for (const uint32_t dpi : {300u, 600u}) {
    for (const bool ordered : {true, false}) {
      SCOPED_TRACE(std::to_string(dpi) + (ordered ? " dpi, ordered" : " dpi, noise") + (normal ? ", -c" : ""));
      // A page 4 x 3 inches, the photo 3 x 2 from half an inch in.
      const uint32_t width = 4 * dpi, rows = 3 * dpi, x0 = dpi / 2, y0 = dpi / 2, pw = 3 * dpi, ph = 2 * dpi;
      PageSpec strokes = page(width, rows, static_cast<float>(dpi), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0);
      strokes.xResolution = static_cast<float>(dpi);
      strokes.data.assign(rows, Row((width + 7) / 8, 0));
      auto set = [&](PageSpec* p, uint32_t x, uint32_t y) {
        p->data[y][x / 8] = static_cast<uint8_t>(p->data[y][x / 8] | (0x80 >> (x % 8)));
      };
      for (uint32_t x = x0; x < x0 + pw; ++x) set(&strokes, x, dpi / 8);  // a rule
      for (uint32_t k = 0; k < 20; ++k)
        for (uint32_t y = dpi / 5; y < dpi / 5 + dpi / 60 + 1; ++y)
          for (uint32_t x = x0 + k * dpi / 8; x < x0 + k * dpi / 8 + dpi / 16; ++x) set(&strokes, x, y);  // bars
      for (uint32_t k = 0; k < 20; ++k)
        for (uint32_t y = 26 * dpi / 10; y < 29 * dpi / 10; ++y)
          for (uint32_t x = x0 + k * dpi / 8; x < x0 + k * dpi / 8 + dpi / 100 + 1; ++x) set(&strokes, x, y);  // stems
      PageSpec photo = strokes;
      uint64_t black = 0;
      for (uint32_t y = y0; y < y0 + ph; ++y) {
        for (uint32_t x = x0; x < x0 + pw; ++x) {
          const uint32_t tone = (x - x0) * 64 / pw;  // 0 white to 63 nearly black
          if (ordered ? tone > bayer(x, y) : tone > noise(x, y)) set(&photo, x, y), ++black;
        }
      }
      ASSERT_TRUE(writeTiff(dir.path("strokes.tif"), {strokes}));
      ASSERT_TRUE(writeTiff(dir.path("photo.tif"), {photo}));
      std::vector<std::string> plainArgs = {"-f", "strokes.tif", "strokes-out.tif"};
      std::vector<std::string> photoArgs = {"-f", "-v", "photo.tif", "photo-out.tif"};
      if (normal) plainArgs.insert(plainArgs.begin(), "-c"), photoArgs.insert(photoArgs.begin(), "-c");
      ASSERT_EQ(runTool(plainArgs, dir.dir).status, 0);
      const RunResult r = runTool(photoArgs, dir.dir);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("dithered, halftoned anew from its grey"), std::string::npos) << r.err;
      TIFF* a = TIFFOpen(dir.path("strokes-out.tif").c_str(), "r");
      TIFF* b = TIFFOpen(dir.path("photo-out.tif").c_str(), "r");
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      const Rows plain = readRows(a), fitted = readRows(b);
      TIFFClose(a);
      TIFFClose(b);
      // 4 in at 204 dpi is 816 pixels, centred on 1728; the photo 612 x 392 from (558, 98), at
      // normal 612 x 196 from (558, 49).
      const uint32_t length = normal ? 294 : 588;
      ASSERT_EQ(fitted.size(), length);
      ASSERT_EQ(plain.size(), length);
      const uint32_t left = 456 + 102, top = normal ? 49 : 98, across = 612, down = normal ? 196 : 392;
      uint64_t shown = 0, inside = 0;
      uint32_t differ = 0;
      for (uint32_t y = 0; y < length; ++y) {
        for (uint32_t x = 0; x < 1728; ++x) {
          const bool in = x >= left && x < left + across && y >= top && y < top + down;
          if (in) {
            shown += pixel(fitted, x, y), ++inside;
          } else if (x + 16 < left || x >= left + across + 16 || y + 16 < top || y >= top + down + 16) {
            differ += pixel(fitted, x, y) != pixel(plain, x, y);  // a cell's width away from the photo
          }
        }
      }
      const double before = 100.0 * static_cast<double>(black) / (pw * ph);
      const double after = 100.0 * static_cast<double>(shown) / static_cast<double>(inside);
      EXPECT_NEAR(after, before, 4.0);
      EXPECT_EQ(differ, 0u);
    }
  }
}

// Ink in the margins a Letter page would lose: the page is scaled down to
// fit instead, and nothing is cut.
TEST_F(CliTest, LetterWithInkInItsMarginsIsScaledNotTrimmed) {
  PageSpec letter = boxPage(2550, 3300, 300.0f);
  for (uint32_t y = 0; y < 3300; ++y) letter.data[y][0] |= 0x80;  // a rule down the left edge
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {letter}));
  const RunResult r = runTool({"-f", "-v", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutCost(ownLines(r.err)),
            "finefax: in.tif: page 1: 2550x3300 at 300x300 dpi -> scaled to 1728x2149 (G3 1D, 204x196)\n");
  TIFF* tif = TIFFOpen(dir.path("out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  const Rows rows = readRows(tif);
  TIFFClose(tif);
  ASSERT_EQ(rows.size(), 2149u);
  // The rule is still there, in the first column.
  uint32_t ruled = 0;
  for (const Row& row : rows) ruled += (row[0] & 0x80) != 0 ? 1u : 0u;
  EXPECT_GT(ruled, 2100u);
}

// The same for a grey page, whose trim is decided after it is made
// bilevel: a faint rule at the edge is ink, and keeps the page whole.
TEST_F(CliTest, GreyLetterWithInkInItsMarginsIsScaledNotTrimmed) {
  for (const bool ruled : {false, true}) {
    SCOPED_TRACE(ruled ? "ruled" : "clean");
    PageSpec letter;
    letter.width = 1275;  // 8.5 x 11 inches at 150 dpi
    letter.rows = 1650;
    letter.xResolution = letter.yResolution = 150.0f;
    letter.photometric = PHOTOMETRIC_MINISBLACK;
    letter.bitsPerSample = 8;
    letter.compression = COMPRESSION_ADOBE_DEFLATE;
    letter.rowsPerStrip = 16;
    letter.data.assign(1650, Row(1275, 235));  // grey paper
    for (uint32_t y = 400; y < 440; ++y)
      for (uint32_t x = 300; x < 900; ++x) letter.data[y][x] = static_cast<uint8_t>(x % 7 == 0 ? 120 : 30);
    if (ruled)
      for (Row& row : letter.data) row[0] = row[1] = 90;
    ASSERT_TRUE(writeTiff(dir.path("in.tif"), {letter}));
    const RunResult r = runTool({"-f", "-v", "in.tif", "out.tif"}, dir.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(ruled ? "-> scaled to 1728x2149;" : "-> scaled to 1734x2156, trimmed to 1728"),
              std::string::npos)
        << r.err;
    TIFF* tif = TIFFOpen(dir.path("out.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const Rows rows = readRows(tif);
    TIFFClose(tif);
    ASSERT_EQ(rows.size(), ruled ? 2149u : 2156u);
    uint32_t edge = 0, text = 0;
    for (const Row& row : rows) {
      edge += (row[0] & 0x80) != 0 ? 1u : 0u;
      for (uint8_t b : row) text += static_cast<uint32_t>(__builtin_popcount(b));
    }
    EXPECT_EQ(edge > 2100, ruled) << edge;
    EXPECT_GT(text, 20000u);  // the dark band, solid
  }
}

// -P: a page longer than the paper comes out at most the paper's length at
// the output resolution, its whole content scaled, not cut: a frame drawn on
// the page's four edges still stands on the first and last output rows, and
// across, centred, as wide as the page was shrunk. Without -f a fax page is
// kept as it is, and said to run over.
PageSpec framedPage(uint32_t width, uint32_t rows, float xDpi, float yDpi, uint32_t band, bool grey) {
  PageSpec p = page(width, rows, yDpi, grey ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_CCITTFAX4,
                    grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE, 0);
  p.xResolution = xDpi;
  if (grey) {
    p.bitsPerSample = 8;
    p.rowsPerStrip = 16;
    p.data.assign(rows, Row(width, 255));
  } else {
    p.data.assign(rows, Row((width + 7) / 8, 0));
  }
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (y >= band && y < rows - band && x >= band && x < width - band) continue;
      if (grey) {
        p.data[y][x] = 0;
      } else {
        setPixel(&p.data, x, y);
      }
    }
  }
  return p;
}

struct PaperCase {
  const char* name;
  PageSpec page;
  std::vector<std::string> options;
  const char* said;  // in standard error
  uint32_t rows;     // of the output page
  uint32_t left;     // of the ink, on the output page
  uint32_t width;
};

const PaperCase kPaperCases[] = {
    // Legal at 300 dpi: 1734 x 2744 at fax resolution, to 2292 rows.
    {"LegalPageOnA4", framedPage(2550, 4200, 300.0f, 300.0f, 10, false), {"-f", "-v", "--paper", "a4"},
     "-> scaled to 1448x2292, centred on 1728, shrunk to 83.5% of its true size to fit A4 (2292 rows) (G3 1D, "
     "204x196)\n",
     2292, 140, 1448},
    {"LegalPageOnA4UnderC", framedPage(2550, 4200, 300.0f, 300.0f, 10, false), {"-c", "-f", "-v", "-P", "A4"},
     "-> scaled to 1448x1146, centred on 1728, shrunk to 83.5% of its true size to fit A4 (1146 rows) (G3 1D, "
     "204x98)\n",
     1146, 140, 1448},
    {"GreyLegalPageOnA4", framedPage(1275, 2100, 150.0f, 150.0f, 5, true), {"-f", "-v", "-P", "a4"},
     "-> scaled to 1448x2292, centred on 1728, shrunk to 83.5% of its true size to fit A4 (2292 rows) (G3 1D, 204x196)\n", 2292,
     140, 1448},
    // A fax page longer than A4 is no longer kept under -f.
    {"LongFaxPageOnA4", framedPage(1728, 2900, 204.0f, 196.0f, 8, false), {"-f", "-v", "-P", "a4"},
     "1728x2900 at 204x196 dpi -> scaled to 1366x2292, centred on 1728, shrunk to 79% of its true size to fit A4",
     2292, 181, 1366},
    {"LongFaxPageOnA4WithoutFit", framedPage(1728, 2900, 204.0f, 196.0f, 8, false), {"-P", "a4"},
     "finefax: in.tif: page 1: longer than the paper (2900 rows, where A4 has 2292 at 196 lpi); converted as it is, "
     "and a fax machine may cut it, shrink it or print the rest on a second sheet (-f shrinks it to fit)\n",
     2900, 0, 1728},
    // B4 is wider than the paper: brought to 1728, and no longer than it was.
    {"B4FaxPageOnLetter", framedPage(2048, 2200, 204.0f, 196.0f, 8, false), {"-f", "-v", "-P", "letter"},
     "2048x2200 at 204x196 dpi -> scaled to 1728x1856 (G3 1D, 204x196)\n", 1856, 0, 1728},
};

void PrintTo(const PaperCase& c, std::ostream* os) { *os << c.name; }

class PaperTest : public CliTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PaperTest, PageFitsWholeAndUncut) {
  const PaperCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {c.page}));
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"in.tif", "out.tif"});
  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(withoutCost(r.err).find(c.said), std::string::npos) << r.err;
  TIFF* tif = TIFFOpen(dir.path("out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  const Rows rows = readRows(tif);
  TIFFClose(tif);
  ASSERT_EQ(rows.size(), c.rows);
  // The frame's corners: the ink's first and last row and column.
  uint32_t top = UINT32_MAX, bottom = 0, left = UINT32_MAX, right = 0;
  for (uint32_t y = 0; y < rows.size(); ++y) {
    for (uint32_t x = 0; x < 1728; ++x) {
      if (!pixel(rows, x, y)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  EXPECT_EQ(top, 0u);
  EXPECT_EQ(bottom, c.rows - 1);
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(right, c.left + c.width - 1);
  // The bottom band is a band, not a last row of stragglers.
  uint32_t bottomInk = 0;
  for (uint32_t x = c.left; x < c.left + c.width; ++x) bottomInk += pixel(rows, x, c.rows - 1) ? 1u : 0u;
  EXPECT_EQ(bottomInk, c.width);
}

INSTANTIATE_TEST_SUITE_P(Papers, PaperTest, ::testing::ValuesIn(kPaperCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CliTest, UnknownPaperIsAUsageError) {
  const std::string in = goodInput();
  for (const char* paper : {"b4", "a4x", ""}) {
    SCOPED_TRACE(paper);
    const RunResult r = runTool({"-f", "-P", paper, in, "out.tif"}, dir.dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string("finefax: --paper: '") + paper + "' is none of a4, letter, legal and any\n" + kUsage);
    EXPECT_FALSE(exists(dir.path("out.tif")));
  }
}

}  // namespace
