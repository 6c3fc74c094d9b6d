#include "sources/pdf_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "finefax.h"
#include "pdf_fixture.h"
#include "run_tool.h"
#include "tiff_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// This program is not the tool beside its PDF module: every test in it that
// reads a PDF, here or through another source, loads the one built with it.
const bool kModuleNamed = (usePdfModule(FINEFAX_PDF_MODULE_PATH), true);

// The render geometry, decided from the page box alone, follows.

struct RenderCase {
  const char* name;
  double widthPoints, heightPoints;
  int rotate;
  bool normal, turnRight;
  int quarterTurns;
  double xDpi, yDpi;
  uint64_t width, rows;
};

const RenderCase kRenderCases[] = {
    {"LetterFine", 612, 792, 0, false, false, 0, 204, 196, 1734, 2156},
    // At normal resolution drawn straight at it, glyphs fitted to its rows
    // (a page that holds a picture is drawn again at fine: PdfPictureTest).
    {"LetterNormal", 612, 792, 0, true, false, 0, 204, 98, 1734, 1078},
    {"LandscapeTurnedLeft", 792, 612, 0, false, false, 3, 204, 196, 1734, 2156},
    {"LandscapeTurnedRightUnderR", 792, 612, 0, false, true, 1, 204, 196, 1734, 2156},
    {"LandscapeBoxRotatedUpright", 792, 612, 90, false, false, 0, 204, 196, 1734, 2156},
    {"PortraitBoxRotatedToLandscape", 612, 792, 270, false, false, 3, 204, 196, 1734, 2156},
    {"UpsideDownKeepsItsSize", 612, 792, 180, false, false, 0, 204, 196, 1734, 2156},
    {"SmallLandscapeNotTurned", 288, 216, 0, false, false, 0, 204, 196, 816, 588},
    // Letter-wide but only 3 in long (a statement, a receipt strip): upright, for the plan to trim.
    {"LetterWideStripNotTurned", 612, 216, 0, false, false, 0, 204, 196, 1734, 588},
    // Wider than the fax page past its trim margin: drawn at the fax width.
    {"A3DrawnAtFaxWidth", 842, 1191, 0, false, false, 0, 204 * 1728 / (842 / 72.0 * 204),
     196 * 1728 / (842 / 72.0 * 204), 1728, 2349},
    {"TwoHundredInchesAtFaxWidth", 14400, 14400, 0, false, false, 0, 8.64, 196 * 1728 / 40800.0, 1728, 1661},
};

class PdfRenderPlanTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(PdfRenderPlanTest, DrawsThePageAtTheFaxResolutionItNeeds) {
  const RenderCase& c = GetParam();
  SourceOptions options;
  options.normal = c.normal;
  options.turnRight = c.turnRight;
  PdfRenderPlan plan;
  std::string why;
  ASSERT_TRUE(planPdfRender(c.widthPoints, c.heightPoints, c.rotate, options, PdfRendering(), &plan, &why));
  EXPECT_EQ(plan.quarterTurns, c.quarterTurns);
  EXPECT_NEAR(plan.xDpi, c.xDpi, 1e-6);
  EXPECT_NEAR(plan.yDpi, c.yDpi, 1e-6);
  EXPECT_EQ(plan.width, c.width);
  EXPECT_EQ(plan.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Boxes, PdfRenderPlanTest, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& param) { return param.param.name; });

TEST(PdfRenderPlan, OversamplingMultipliesBothResolutions) {
  PdfRendering rendering;
  rendering.normal.oversample = 2;
  rendering.normal.fromFine = true;
  PdfRenderPlan plan;
  std::string why;
  SourceOptions normal;
  normal.normal = true;
  ASSERT_TRUE(planPdfRender(612, 792, 0, normal, rendering, &plan, &why));
  EXPECT_DOUBLE_EQ(plan.xDpi, 408);
  EXPECT_DOUBLE_EQ(plan.yDpi, 392);  // from fine, then halved by the scaler
}

TEST(PdfRenderPlan, RefusesEmptyAndNonFiniteBoxes) {
  const double boxes[][2] = {{0, 792}, {612, -1}, {NAN, 792}, {612, INFINITY}};
  for (const auto& box : boxes) {
    PdfRenderPlan plan;
    std::string why;
    EXPECT_FALSE(planPdfRender(box[0], box[1], 0, SourceOptions(), PdfRendering(), &plan, &why)) << box[0];
    EXPECT_EQ(why, "has an empty page box");
  }
}

// Documents rendered through the source follow.

// A mark in the top-left quarter of a 2 x 1 inch page, as drawn.
PdfPageSpec markedPage() {
  PdfPageSpec page;
  page.content = "0 g 0 36 36 36 re f";
  return page;
}

// Where the dark pixels of a page are: which quarter of it holds ink.
struct Ink {
  bool topLeft, topRight, bottomLeft, bottomRight;
};

class PdfSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { initRunState(); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.path(name);
    writeFile(path, bytes);
    return path;
  }

  std::unique_ptr<PdfSource> open(const std::string& path, SourceOptions options = SourceOptions(),
                                   PdfLimits limits = PdfLimits()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::unique_ptr<PdfSource> source(new PdfSource(fd, "doc.pdf", options, limits));
    close(fd);  // the source keeps its own
    return source;
  }

  // The page's rows, read through the source; empty when a row fails.
  static std::vector<std::vector<uint8_t>> rows(PdfSource* source, const SourcePage& page) {
    std::vector<std::vector<uint8_t>> out(page.rows, std::vector<uint8_t>(page.width));
    std::string why;
    for (auto& row : out)
      if (!source->readRow(row.data(), &why)) {
        ADD_FAILURE() << why;
        return {};
      }
    return out;
  }

  static Ink inkOf(const std::vector<std::vector<uint8_t>>& page) {
    Ink ink{};
    const size_t h = page.size();
    const size_t w = h == 0 ? 0 : page[0].size();
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        if (page[y][x] > 64) continue;
        const bool top = y < h / 2;
        const bool left = x < w / 2;
        (top ? (left ? ink.topLeft : ink.topRight) : (left ? ink.bottomLeft : ink.bottomRight)) = true;
      }
    return ink;
  }

  TempDir dir;
};

TEST_F(PdfSourceTest, PagesComeAtTheirTrueSizeWithRotateHonoured) {
  PdfPageSpec rotated;  // 1 x 2 inches, the mark at its top left, shown turned clockwise
  rotated.width = 72;
  rotated.height = 144;
  rotated.rotate = 90;
  rotated.content = "0 g 0 108 36 36 re f";
  const std::string path = write("doc.pdf", makePdf({markedPage(), rotated}));
  auto source = open(path);
  SourcePage page;
  std::string why;
  const Ink expected[] = {{true, false, false, false}, {false, true, false, false}};
  for (const Ink& want : expected) {
    ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
    EXPECT_EQ(page.width, 408u);
    EXPECT_EQ(page.rows, 196u);
    EXPECT_NEAR(page.xDpi, 204, 1e-9);
    EXPECT_NEAR(page.yDpi, 196, 1e-9);
    EXPECT_EQ(page.orientation, 1);
    EXPECT_EQ(page.form, "PDF page, rendered 204x196 dpi");
    const Ink ink = inkOf(rows(source.get(), page));
    EXPECT_EQ(ink.topLeft, want.topLeft);
    EXPECT_EQ(ink.topRight, want.topRight);
    EXPECT_FALSE(ink.bottomLeft);
    EXPECT_FALSE(ink.bottomRight);
  }
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::End);
  EXPECT_EQ(source->pageCount(), 2u);
}

TEST_F(PdfSourceTest, CropBoxIsThePage) {
  PdfPageSpec page = markedPage();
  page.cropBox = "0 36 72 72";  // the top-left inch only: the mark fills its left half
  const std::string path = write("doc.pdf", makePdf({page}));
  auto source = open(path);
  SourcePage p;
  std::string why;
  ASSERT_EQ(source->nextPage(&p, &why), SourceStep::Page) << why;
  EXPECT_EQ(p.width, 204u);
  EXPECT_EQ(p.rows, 98u);
  const Ink ink = inkOf(rows(source.get(), p));
  EXPECT_TRUE(ink.topLeft && ink.bottomLeft);
  EXPECT_FALSE(ink.topRight || ink.bottomRight);
}

struct TurnCase {
  const char* name;
  bool turnRight;
  Ink ink;  // where the mark of the landscape page's top-left corner goes
  const char* form;
};

const TurnCase kTurnCases[] = {
    {"TopToTheLeftEdge", false, {false, false, true, false}, "PDF page, rendered 204x196 dpi, turned left"},
    {"TopToTheRightEdgeUnderR", true, {false, true, false, false}, "PDF page, rendered 204x196 dpi, turned right"},
};

class PdfTurnTest : public PdfSourceTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(PdfTurnTest, LandscapePageWiderThanTheFaxPageIsTurnedByTheRenderer) {
  const TurnCase& c = GetParam();
  PdfPageSpec landscape;  // US Letter on its side, a mark in its top-left corner
  landscape.width = 792;
  landscape.height = 612;
  landscape.content = "0 g 0 540 72 72 re f";
  const std::string path = write("doc.pdf", makePdf({landscape}));
  SourceOptions options;
  options.turnRight = c.turnRight;
  auto source = open(path, options);
  SourcePage page;
  std::string why;
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  EXPECT_EQ(page.width, 1734u);
  EXPECT_EQ(page.rows, 2156u);
  EXPECT_EQ(page.form, c.form);
  const Ink ink = inkOf(rows(source.get(), page));
  EXPECT_EQ(ink.topLeft, c.ink.topLeft);
  EXPECT_EQ(ink.topRight, c.ink.topRight);
  EXPECT_EQ(ink.bottomLeft, c.ink.bottomLeft);
  EXPECT_EQ(ink.bottomRight, c.ink.bottomRight);
}

INSTANTIATE_TEST_SUITE_P(Turns, PdfTurnTest, ::testing::ValuesIn(kTurnCases),
                         [](const ::testing::TestParamInfo<TurnCase>& param) { return param.param.name; });

// Strokes at every angle, anti-aliased: rows with many levels of grey.
PdfPageSpec greyPage(int seed) {
  PdfPageSpec page;
  page.width = 200;
  page.height = 150;
  std::string c = "0.3 w ";
  for (int i = 0; i < 40; ++i)
    c += std::to_string((i * 7 + seed) % 200) + " 0 m " + std::to_string((i * 13 + seed * 3) % 200) + " 150 l S ";
  page.content = c + "0.5 g 20 20 60 40 re f";
  return page;
}

TEST_F(PdfSourceTest, RowsThroughTheChildAreThoseRenderedHere) {
  const std::string path = write("doc.pdf", makePdf({greyPage(1), greyPage(2), greyPage(3)}));
  PdfLimits here;
  here.inProcess = true;
  auto child = open(path);
  auto local = open(path, SourceOptions(), here);
  SourcePage a, b;
  std::string why;
  // The first page's rows read only in part: the rest are passed over.
  ASSERT_EQ(child->nextPage(&a, &why), SourceStep::Page) << why;
  std::vector<uint8_t> row(a.width);
  for (int r = 0; r < 3; ++r) ASSERT_TRUE(child->readRow(row.data(), &why)) << why;
  ASSERT_EQ(local->nextPage(&b, &why), SourceStep::Page) << why;
  for (int page = 2; page <= 3; ++page) {
    ASSERT_EQ(child->nextPage(&a, &why), SourceStep::Page) << why;
    ASSERT_EQ(local->nextPage(&b, &why), SourceStep::Page) << why;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.rows, b.rows);
    const auto childRows = rows(child.get(), a);
    EXPECT_EQ(childRows, rows(local.get(), b)) << "page " << page;
    bool grey = false;
    for (const auto& r : childRows)
      for (uint8_t v : r) grey = grey || (v > 16 && v < 240);
    EXPECT_TRUE(grey) << "page " << page;
  }
  EXPECT_EQ(child->nextPage(&a, &why), SourceStep::End);
}

// Under -c a page of text and drawing is drawn straight at 98 lines per
// inch, without anti-aliasing; one that holds a picture, which that would
// average too pale, is drawn again at 196. Each page is 2 x 1 inches and
// says one poppler message (an unknown operator), said once however often
// the page is drawn.

// An image of `w` x `h` samples of `bits` bits over the page's left inch,
// inline, its samples in hex from `sample` (x, y).
std::string inlineImage(int w, int h, int bits, int (*sample)(int x, int y)) {
  std::string hex;
  const char* digits = "0123456789abcdef";
  for (int y = 0; y < h; ++y) {
    int acc = 0, held = 0;
    for (int x = 0; x < w; ++x) {
      acc = (acc << bits) | sample(x, y);
      held += bits;
      if (held == 8 || x == w - 1) {
        acc <<= 8 - held;
        hex += digits[acc >> 4];
        hex += digits[acc & 15];
        acc = held = 0;
      }
    }
  }
  return "q 72 0 0 72 0 0 cm BI /W " + std::to_string(w) + " /H " + std::to_string(h) + " /CS /G /BPC " +
         std::to_string(bits) + " /F /AHx ID " + hex + "> EI Q ";
}

struct PictureCase {
  const char* name;
  std::string content;
  const char* resources;
  uint32_t rows;  // of the page as drawn: 98 straight, 196 drawn again at fine
};

const PictureCase kPictureCases[] = {
    // Strokes, and fills of four tones side by side: no picture.
    {"StrokesAndFlatFills",
     "0.4 w 10 5 m 130 60 l S 20 60 m 140 10 l S 0.8 g 72 0 18 72 re f 0.75 g 90 0 18 72 re f "
     "0.5 g 108 0 18 72 re f 0.45 g 126 0 18 72 re f",
     "<< >>", 98},
    // A photograph's worth of smooth grey.
    {"GreyImage", inlineImage(32, 32, 8, [](int x, int y) { return 40 + 5 * x + 0 * y; }), "<< >>", 196},
    // A 300-dpi 1-bit scan of speckled ink.
    {"OneBitScan",
     inlineImage(300, 300, 1, [](int x, int y) { return (x * 7919 + y * 104729 + (x * y) % 13) % 5 < 2 ? 1 : 0; }),
     "<< >>", 196},
    // A shading: a grey ramp across the page.
    {"SmoothShading", "/Ramp sh",
     "<< /Shading << /Ramp << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 144 0] /Function "
     "<< /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.9] /N 1 >> >> >> >>",
     196},
};

class PdfPictureTest : public PdfSourceTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PdfPictureTest, NormalPageIsDrawnAtFineOnlyForAPicture) {
  const PictureCase& c = GetParam();
  PdfPageSpec page;
  page.content = c.content + " foo";
  page.resources = c.resources;
  const std::string path = write("doc.pdf", makePdf({page}));
  SourceOptions normal;
  normal.normal = true;
  auto source = open(path, normal);
  SourcePage p;
  std::string why;
  testing::internal::CaptureStderr();
  ASSERT_EQ(source->nextPage(&p, &why), SourceStep::Page) << why;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.width, 408u);
  EXPECT_EQ(p.rows, c.rows);
  EXPECT_NEAR(p.yDpi, c.rows, 1e-9);
  EXPECT_EQ(p.form, c.rows == 98 ? "PDF page, rendered 204x98 dpi" : "PDF page, rendered 204x196 dpi");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("Unknown operator 'foo'"), std::string::npos) << err;
  // Drawn straight, the fills keep their own tones and nothing between.
  if (c.rows == 98) {
    const auto drawn = rows(source.get(), p);
    std::set<uint8_t> tones;
    for (const auto& r : drawn) tones.insert(r.begin(), r.end());
    EXPECT_EQ(tones, (std::set<uint8_t>{0, 115, 128, 191, 204, 255})) << tones.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, PdfPictureTest, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase>& param) { return param.param.name; });

// Lone pixels: dark ones without a dark neighbour, the sign of a glyph
// drawn in pieces.

struct LoneCase {
  const char* name;
  std::vector<const char*> rows;  // '#' dark (0), '+' mid grey (128), '.' white
  uint32_t most;
  uint32_t lone;
};

const LoneCase kLoneCases[] = {
    {"DotAlone", {".....", "..#..", "....."}, 10, 1},
    {"DotsInTheCornersAndAtTheEdges", {"#...#", ".....", "#.#.#"}, 10, 5},
    {"PairsAcrossDownAndAslantAreNotAlone", {"##..#", "....#", ".#...", "..#.."}, 10, 0},
    {"MidGreyIsNoInk", {"+++++", "+#+++", "+++++"}, 10, 1},
    {"CountedUpToMost", {"#.#.#", ".....", "#.#.#"}, 4, 4},
};

class LonePixelTest : public ::testing::TestWithParam<LoneCase> {};

TEST_P(LonePixelTest, CountsDarkPixelsWithoutADarkNeighbour) {
  const LoneCase& c = GetParam();
  const uint32_t width = static_cast<uint32_t>(std::strlen(c.rows[0]));
  const size_t stride = width + 3;  // rows apart by more than their width, as poppler may lay them
  std::vector<uint8_t> pixels(stride * c.rows.size(), 0);  // the bytes past each row dark
  for (size_t y = 0; y < c.rows.size(); ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const char k = c.rows[y][x];
      pixels[y * stride + x] = k == '#' ? 0 : k == '+' ? 128 : 255;
    }
  EXPECT_EQ(pdfLonePixels(pixels.data(), stride, width, static_cast<uint32_t>(c.rows.size()), c.most), c.lone);
}

INSTANTIATE_TEST_SUITE_P(Pixels, LonePixelTest, ::testing::ValuesIn(kLoneCases),
                         [](const ::testing::TestParamInfo<LoneCase>& param) { return param.param.name; });

// Documents that cannot be read follow: the source fails before any page.

struct BadDocument {
  const char* name;
  std::string (*bytes)();
  const char* why;
};

const BadDocument kBadDocuments[] = {
    {"Empty", [] { return std::string(); }, "cannot be opened as a PDF document (empty)"},
    {"NotAPdf", [] { return std::string("%PDF-1.4\nnothing of a document here\n"); },
     "cannot be opened as a PDF document (damaged or cut short)"},
    {"CutShortBeforeAnyPage", [] { return makePdf({markedPage()}).substr(0, 60); },
     "cannot be opened as a PDF document (damaged or cut short)"},
    {"NoPages", [] { return makePdf({}); }, "has no pages"},
};

class PdfBadDocumentTest : public PdfSourceTest, public ::testing::WithParamInterface<BadDocument> {};

TEST_P(PdfBadDocumentTest, FailsBeforeAnyPageAndSaysWhy) {
  const std::string path = write("doc.pdf", GetParam().bytes());
  auto source = open(path);
  SourcePage page;
  std::string why;
  testing::internal::CaptureStderr();
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::Failed);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(why, GetParam().why);
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::End);
}

INSTANTIATE_TEST_SUITE_P(Documents, PdfBadDocumentTest, ::testing::ValuesIn(kBadDocuments),
                         [](const ::testing::TestParamInfo<BadDocument>& param) { return param.param.name; });

// qpdf, on the build machine, encrypts a document the test writes.
bool encrypt(const std::string& in, const std::string& out, const std::string& user) {
  const std::string command = "qpdf --encrypt '" + user + "' owner 256 -- '" + in + "' '" + out + "'";
  return std::system(command.c_str()) == 0;
}

TEST_F(PdfSourceTest, UserPasswordRefusesTheDocumentOwnerPasswordAloneDoesNot) {
  const std::string plain = write("plain.pdf", makePdf({markedPage()}));
  ASSERT_TRUE(encrypt(plain, dir.path("user.pdf"), "secret"));
  ASSERT_TRUE(encrypt(plain, dir.path("owner.pdf"), ""));
  SourcePage page;
  std::string why;
  auto locked = open(dir.path("user.pdf"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(locked->nextPage(&page, &why), SourceStep::Failed);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(why, "is protected by a password: cannot be read without it");
  auto owner = open(dir.path("owner.pdf"));
  ASSERT_EQ(owner->nextPage(&page, &why), SourceStep::Page) << why;
  EXPECT_TRUE(inkOf(rows(owner.get(), page)).topLeft);
}

// What a page may cost follows.

TEST_F(PdfSourceTest, PagePastItsProcessorBudgetCostsThatPageAlone) {
  const std::string path =
      write("doc.pdf", makePdf({markedPage(), tilingPatternPage(3, 0), markedPage()}, tilingPatternObjects()));
  PdfLimits limits;
  limits.cpuSeconds = 1;
  auto source = open(path, SourceOptions(), limits);
  SourcePage page;
  std::string why;
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  EXPECT_TRUE(inkOf(rows(source.get(), page)).topLeft);
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::Lost);
  EXPECT_EQ(why, "rendering it took more than 1 s of processor time, the limit a page");
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  EXPECT_TRUE(inkOf(rows(source.get(), page)).topLeft);
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::End);
}

TEST_F(PdfSourceTest, DocumentOfCostlyPagesStopsAtItsOwnBudget) {
  // Four pages of the same few bytes of pattern, each past the page's limit:
  // the document's limit ends the rendering after the first.
  const std::string path = write("doc.pdf", makePdf({tilingPatternPage(4, 0), tilingPatternPage(4, 0),
                                                     tilingPatternPage(4, 0), tilingPatternPage(4, 0)},
                                                    tilingPatternObjects()));
  PdfLimits limits;
  limits.cpuSeconds = 1;
  limits.documentCpuSeconds = 3;
  limits.documentBytesPerSecond = UINT32_MAX;
  auto source = open(path, SourceOptions(), limits);
  SourcePage page;
  std::string why;
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::Lost);
  EXPECT_EQ(why, "rendering it took more than 1 s of processor time, the limit a page");
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::Failed);
  EXPECT_EQ(why, "rendering its pages took more than 3 s of processor time, the limit for a document of its size");
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::End);
}

TEST_F(PdfSourceTest, TurningDrawnPagesIntoFaxPagesSpendsTheDocumentsBudgetToo) {
  // Pages quick to draw (a large image of a few bytes) may take far longer
  // to turn into fax pages, which happens here, outside the renderer's own
  // limit: that time counts in the document's budget, checked before each
  // page.
  const std::string path = write("doc.pdf", makePdf({markedPage(), markedPage(), markedPage()}));
  PdfLimits limits;
  limits.documentCpuSeconds = 2;
  limits.documentBytesPerSecond = UINT32_MAX;
  auto source = open(path, SourceOptions(), limits);
  SourcePage page;
  std::string why;
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  EXPECT_TRUE(inkOf(rows(source.get(), page)).topLeft);
  // The first page's conversion, here, takes two seconds and more.
  auto used = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double from = used();
  volatile uint64_t spin = 0;
  while (used() - from < 2.1) spin = spin + 1;
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::Failed);
  EXPECT_EQ(why, "drawing its pages and converting them took more than 2 s of processor time, the limit for a "
                 "document of its size");
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::End);
}

TEST_F(PdfSourceTest, PageTooLargeToHoldIsRefusedBeforeItIsDrawn) {
  // 612 x 6000 points, 1734 x 16333 pixels at fine resolution: more than a
  // page may hold in grey. Its costly pattern is never drawn, so the page
  // is refused for its size, not for the time drawing it took.
  PdfPageSpec tall = tilingPatternPage(2, 0);
  tall.width = 612;
  tall.height = 6000;
  const std::string path = write("doc.pdf", makePdf({tall, markedPage()}, tilingPatternObjects()));
  PdfLimits limits;
  limits.cpuSeconds = 1;
  auto source = open(path, SourceOptions(), limits);
  SourcePage page;
  std::string why;
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::Lost);
  EXPECT_EQ(why.rfind("page too large (1734x16333, fitted 1728x16333): it would hold ", 0), 0u) << why;
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  EXPECT_TRUE(inkOf(rows(source.get(), page)).topLeft);
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::End);
}

TEST_F(PdfSourceTest, PagePastItsMemoryLimitCostsThatPageAlone) {
#ifdef ADDRESS_SANITIZER
  GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#endif
  const std::string path = write("doc.pdf", makePdf({nestedGroupPage(2, 0), markedPage()}, nestedGroupObjects(2, 0, 30)));
  PdfLimits limits;
  limits.addressSpace = uint64_t{64} << 20;
  auto source = open(path, SourceOptions(), limits);
  SourcePage page;
  std::string why;
  EXPECT_EQ(source->nextPage(&page, &why), SourceStep::Lost);
  EXPECT_EQ(why, "rendering it needed more than the 64 MiB of memory a page may have");
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  EXPECT_TRUE(inkOf(rows(source.get(), page)).topLeft);
}

// The processes of `parent` now, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid: the name may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TEST_F(PdfSourceTest, RendererEndsWithTheRunKilledMidPage) {
  const std::string path = write("doc.pdf", makePdf({tilingPatternPage(1, 0)}, tilingPatternObjects()));
  // The renderer, orphaned, comes to this process, which can tell when it
  // has ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    // A page that takes far longer to draw than the test waits.
    PdfLimits limits;
    limits.cpuSeconds = 120;
    auto source = open(path, SourceOptions(), limits);
    SourcePage page;
    std::string why;
    source->nextPage(&page, &why);
    _exit(0);
  }
  std::vector<pid_t> renderer;
  for (int i = 0; i < 500 && renderer.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    renderer = childrenOf(run);
  }
  // Drawing the page, past opening the document.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(run, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  ASSERT_EQ(renderer.size(), 1u);
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(renderer[0], &status, WNOHANG) == renderer[0];
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(renderer[0], SIGKILL);
    waitpid(renderer[0], &status, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(ended) << "the renderer went on drawing for a parent that had gone";
}

// A page whose drawing is a Flate-compressed form, cut to `share` of its
// compressed bytes: poppler draws what decodes and says the rest ended early.
struct StreamDamageCase {
  const char* name;
  double share;
  bool inProcess;
  bool damaged;
};

const StreamDamageCase kStreamDamage[] = {
    {"Whole", 1, false, false},
    {"CutShort", 0.5, false, true},
    {"WholeInProcess", 1, true, false},
    {"CutShortInProcess", 0.5, true, true},
};

class PdfStreamDamageTest : public PdfSourceTest, public ::testing::WithParamInterface<StreamDamageCase> {};

TEST_P(PdfStreamDamageTest, PageOfADamagedStreamIsDamagedWhole) {
  const StreamDamageCase& c = GetParam();
  std::string drawing;
  for (int y = 0; y < 72; y += 3)
    for (int x = 0; x < 144; x += 3) drawing += "0 g " + std::to_string(x) + " " + std::to_string(y) + " 1 1 re f\n";
  std::string packed(compressBound(drawing.size()), '\0');
  uLongf size = packed.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(drawing.data()),
                     drawing.size()),
            Z_OK);
  packed.resize(static_cast<size_t>(static_cast<double>(size) * c.share));
  PdfPageSpec page;
  page.content = "/F0 Do";
  page.resources = "<< /XObject << /F0 " + std::to_string(pdfExtraObject(1, 0)) + " 0 R >> >>";
  const std::string path = write(
      "doc.pdf", makePdf({page}, {pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 144 72] /Filter /FlateDecode",
                                            packed)}));
  PdfLimits limits;
  limits.inProcess = c.inProcess;
  auto source = open(path, SourceOptions(), limits);
  SourcePage got;
  std::string why;
  ASSERT_EQ(source->nextPage(&got, &why), SourceStep::Page) << why;
  EXPECT_FALSE(rows(source.get(), got).empty());
  EXPECT_EQ(source->damagedRows(), c.damaged ? got.rows : 0u);
  EXPECT_EQ(source->nextPage(&got, &why), SourceStep::End);
}

INSTANTIATE_TEST_SUITE_P(PdfStreams, PdfStreamDamageTest, ::testing::ValuesIn(kStreamDamage),
                         [](const auto& p) { return std::string(p.param.name); });

// Poppler's words follow: named by file and page, capped for the run.

TEST_F(PdfSourceTest, PopplerMessagesNameThePageAndAreCappedForTheRun) {
  PdfPageSpec noisy = markedPage();
  for (int i = 0; i < 12; ++i) noisy.content += " foo";
  const std::string path = write("doc.pdf", makePdf({markedPage(), noisy}));
  auto source = open(path);
  SourcePage page;
  std::string why;
  testing::internal::CaptureStderr();
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  ASSERT_EQ(source->nextPage(&page, &why), SourceStep::Page) << why;
  const std::string err = testing::internal::GetCapturedStderr();
  // Poppler names the offset of each in the content stream.
  size_t lines = 0;
  for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1, ++lines) {
    EXPECT_EQ(err.compare(at, 41, "finefax: doc.pdf: page 2: poppler: error "), 0) << err;
    const std::string tail = "): Unknown operator 'foo'\n";
    EXPECT_EQ(err.compare(err.find(')', at), tail.size(), tail), 0) << err;
  }
  EXPECT_EQ(lines, 10u);
  EXPECT_EQ(runState.library.shown, 10u);
  EXPECT_EQ(runState.library.unshown, 2u);
}

// The whole tool on PDF documents follows.

// Every page of a TIFF file, row by row; empty when it cannot be opened.
std::vector<Rows> outputPages(const std::string& path) {
  std::vector<Rows> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    pages.push_back(readRows(tif));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// A Letter page of strokes, grey fills and a mark at its top left, and the
// same on its side: one kept upright, one turned to fit.
std::vector<PdfPageSpec> letterPages() {
  PdfPageSpec portrait;
  portrait.width = 612;
  portrait.height = 792;
  std::string c = "0 g 36 700 72 72 re f 0.4 w ";
  for (int i = 0; i < 30; ++i)
    c += std::to_string(50 + i * 17) + " 100 m " + std::to_string(300 + (i * 37) % 300) + " 650 l S ";
  portrait.content = c + "0.6 g 100 300 200 100 re f 0.2 g 350 300 150 60 re f";
  PdfPageSpec landscape = portrait;
  landscape.width = 792;
  landscape.height = 612;
  return {portrait, landscape};
}

struct TwinCase {
  const char* name;
  std::vector<std::string> flags;
};

const TwinCase kTwinCases[] = {
    {"Fine", {}},
    {"NormalUnderC", {"-c"}},
    {"TurnedRightUnderR", {"-r"}},
};

class PdfRunTest : public PdfSourceTest, public ::testing::WithParamInterface<TwinCase> {};

// The pages a PDF source hands over, as a grey TIFF file declaring their
// resolution: what -f makes of it is what the tool must make of the PDF.
bool writeTwin(const std::string& pdf, const SourceOptions& options, const std::string& path) {
  PdfLimits here;
  here.inProcess = true;
  const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
  PdfSource source(fd, "doc.pdf", options, here);
  close(fd);
  std::vector<PageSpec> tiffPages;
  SourcePage page;
  std::string why;
  while (source.nextPage(&page, &why) == SourceStep::Page) {
    PageSpec tiffPage;
    tiffPage.width = page.width;
    tiffPage.rows = page.rows;
    tiffPage.bitsPerSample = 8;
    tiffPage.photometric = PHOTOMETRIC_MINISBLACK;
    tiffPage.xResolution = static_cast<float>(page.xDpi);
    tiffPage.yResolution = static_cast<float>(page.yDpi);
    tiffPage.rowsPerStrip = 64;
    tiffPage.data.assign(page.rows, Row(page.width));
    for (Row& row : tiffPage.data)
      if (!source.readRow(row.data(), &why)) return false;
    tiffPages.push_back(tiffPage);
  }
  return !tiffPages.empty() && writeTiff(path, tiffPages);
}

TEST_P(PdfRunTest, PagesComeOutAsTheirGreyTiffTwinsDo) {
  const TwinCase& c = GetParam();
  write("doc.pdf", makePdf(letterPages()));
  SourceOptions options;
  for (const std::string& flag : c.flags) {
    options.normal = options.normal || flag == "-c";
    options.turnRight = options.turnRight || flag == "-r";
  }
  ASSERT_TRUE(writeTwin(dir.path("doc.pdf"), options, dir.path("twin.tif")));
  std::vector<std::string> direct = c.flags;
  direct.insert(direct.end(), {"doc.pdf", "out.tif"});
  std::vector<std::string> twin = c.flags;
  twin.insert(twin.end(), {"-f", "twin.tif", "twin-out.tif"});
  const RunResult fromPdf = runTool(direct, dir.dir);
  EXPECT_EQ(fromPdf.status, 0);
  EXPECT_EQ(fromPdf.err, "");
  const RunResult fromTwin = runTool(twin, dir.dir);
  EXPECT_EQ(fromTwin.status, 0) << fromTwin.err;
  const std::vector<Rows> got = outputPages(dir.path("out.tif"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), options.normal ? 1078u : 2156u);  // 11 inches, its side margins white: trimmed
  EXPECT_EQ(got[1].size(), options.normal ? 1074u : 2149u);  // turned, ink at its edge: scaled to 1728/1734
  EXPECT_TRUE(got == outputPages(dir.path("twin-out.tif")));
}

INSTANTIATE_TEST_SUITE_P(Options, PdfRunTest, ::testing::ValuesIn(kTwinCases),
                         [](const ::testing::TestParamInfo<TwinCase>& param) { return param.param.name; });

// A page that holds a picture, 612 x 5600 points, converts at fine (15,244
// rows at 196); under -c its second drawing at 196, whose rows are held
// beside their pairs, is too large to convert: it is converted as drawn
// straight at 98, as a page without a picture is, not refused whole.
TEST_F(PdfSourceTest, LongNormalPageWithAPictureIsDrawnStraightWhenTooLargeAtFine) {
  PdfPageSpec page;
  page.width = 612;
  page.height = 5600;
  page.content = inlineImage(32, 32, 8, [](int x, int y) { return 40 + 5 * x + 0 * y; });
  write("doc.pdf", makePdf({page}));
  size_t fineRows = 0;
  for (const bool normal : {false, true}) {
    std::vector<std::string> args{"doc.pdf", "out.tif"};
    if (normal) args.insert(args.begin(), "-c");
    const RunResult r = runTool(args, dir.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Rows> got = outputPages(dir.path("out.tif"));
    ASSERT_EQ(got.size(), 1u);
    if (!normal) fineRows = got[0].size();
    // Blank rows trimmed at the foot, as many at either resolution.
    EXPECT_NEAR(static_cast<double>(got[0].size()), normal ? static_cast<double>(fineRows) / 2 : 15244.0,
                normal ? 1.0 : 100.0);
  }
}

TEST_F(PdfSourceTest, ProtectedOrCutShortDocumentWritesNothing) {
  const std::string plain = makePdf({markedPage()});
  writeFile(dir.path("plain.pdf"), plain);
  ASSERT_TRUE(encrypt(dir.path("plain.pdf"), dir.path("protected.pdf"), "secret"));
  writeFile(dir.path("cut.pdf"), plain.substr(0, plain.size() / 3));
  writeFile(dir.path("out.tif"), "what was there");
  const struct {
    const char* input;
    const char* why;
  } cases[] = {
      {"protected.pdf", "finefax: protected.pdf: is protected by a password: cannot be read without it\n"},
      {"cut.pdf", "finefax: cut.pdf: cannot be opened as a PDF document (damaged or cut short)\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = runTool({c.input, "out.tif"}, dir.dir);
    EXPECT_EQ(r.status, 2) << c.input;
    EXPECT_NE(r.err.find(std::string(c.why) + "finefax: " + c.input + ": no page converted\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(dir.path("out.tif")), "what was there");
  }
}

TEST_F(PdfSourceTest, PopplerMessagesPastTheCapAreCountedAtTheEnd) {
  PdfPageSpec noisy = markedPage();
  for (int i = 0; i < 14; ++i) noisy.content += " foo";
  write("doc.pdf", makePdf({noisy}));
  const RunResult r = runTool({"doc.pdf", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  const std::string last = "finefax: doc.pdf: 4 more messages from poppler not shown (at most 10 are shown a run)\n";
  ASSERT_GE(r.err.size(), last.size());
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
}

TEST_F(PdfSourceTest, PageOverTheLimitsCostsThatPageAloneInTheRun) {
  write("doc.pdf", makePdf({markedPage(), tilingPatternPage(3, 0), markedPage()}, tilingPatternObjects()));
  const RunResult r = runTool({"doc.pdf", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "finefax: doc.pdf: page 2: rendering it took more than 4 s of processor time, the limit a page; page "
            "not converted\n");
  EXPECT_EQ(outputPages(dir.path("out.tif")).size(), 2u);
}

}  // namespace
