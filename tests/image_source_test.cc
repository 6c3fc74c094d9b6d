// JPEG and PNG files, made in the test with libjpeg and libpng, through the
// whole tool: each converts as its TIFF twin (the same samples in a TIFF
// file) does under -f, byte for byte; EXIF's Orientation makes the page
// upright; alpha is paper where it is clear; a damaged or cut-short file is
// named, and a page past the memory bound refused before it is decoded.
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "cli_support.h"
#include "finefax.h"
#include "image_fixture.h"
#include "pdf_fixture.h"
#include "run_tool.h"
#include "tiff_fixture.h"

namespace {

// Strokes on paper, a photo-like patch and a tint, in `components` samples a
// pixel (the strokes dark in every channel, the patch a ramp of colours).
Samples pageSamples(uint32_t width, uint32_t rows, int components) {
  const size_t n = static_cast<size_t>(components);
  Samples out(size_t{width} * rows * n);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = out.data() + (size_t{r} * width + x) * n;
      for (size_t c = 0; c < n; ++c) {
        uint8_t v = 240;
        if ((r / 6) % 5 == 1 && (x / 3) % 4 != 0 && x < width / 2) v = 25;
        if (r > rows / 2 && x > width / 2) v = static_cast<uint8_t>((x * (c + 1) + r * 3) % 220);
        if (r < rows / 8 && x > width / 2) v = static_cast<uint8_t>(190 + 10 * c);
        // CMYK as Adobe stores it, inverted: 255 is no ink (no black at all).
        p[c] = components == 4 && c == 3 ? 255 : v;
      }
    }
  }
  return out;
}

Rows toRows(const Samples& s, size_t rowBytes) {
  Rows rows;
  for (size_t at = 0; at + rowBytes <= s.size(); at += rowBytes) rows.emplace_back(s.data() + at, s.data() + at + rowBytes);
  return rows;
}

class ImageSourceTest : public ::testing::Test {
 protected:
  // `image` through the tool, `twin` through it under -f: the same bytes.
  void expectSameAsTwin(const std::string& image, const PageSpec& twin) {
    ASSERT_TRUE(writeTiff(dir.path("twin.tif"), {twin}));
    const RunResult a = runTool({image, "image-out.tif"}, dir.dir);
    const RunResult b = runTool({"-f", "twin.tif", "twin-out.tif"}, dir.dir);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.err, "");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(readFile(dir.path("image-out.tif")) == readFile(dir.path("twin-out.tif"))) << "the pages differ";
  }

  PageSpec twinOf(uint32_t width, uint32_t rows, double dpi) {
    PageSpec t;
    t.width = width;
    t.rows = rows;
    t.xResolution = t.yResolution = static_cast<float>(dpi);
    t.bitsPerSample = 8;
    t.photometric = PHOTOMETRIC_MINISBLACK;
    t.rowsPerStrip = 16;
    return t;
  }

  TempDir dir;
};

struct JpegTwinCase {
  const char* name;
  int components;
  bool progressive;
  int densityUnit;
  uint16_t density;
  double dpi;  // what the density is per inch
};

const JpegTwinCase kJpegTwins[] = {
    {"Grey", 1, false, 1, 150, 150},
    {"YCbCrProgressive", 3, true, 1, 150, 150},
    {"AdobeCmyk", 4, false, 1, 150, 0},  // libjpeg writes no JFIF marker beside Adobe's: no density
    {"PerCentimetre", 1, false, 2, 59, 59 * 2.54},
    {"AspectOnlyIsNoDensity", 3, false, 0, 1, 0},
};

class JpegTwinTest : public ImageSourceTest, public ::testing::WithParamInterface<JpegTwinCase> {};

TEST_P(JpegTwinTest, ConvertsAsItsTiffTwin) {
  const JpegTwinCase& c = GetParam();
  JpegSpec made;
  made.width = 1000;
  made.rows = 700;
  made.components = c.components;
  made.progressive = c.progressive;
  made.densityUnit = c.densityUnit;
  made.xDensity = made.yDensity = c.density;
  made.samples = pageSamples(made.width, made.rows, c.components);
  ASSERT_TRUE(writeJpeg(dir.path("in.jpg"), made));
  uint32_t width = 0;
  uint32_t rows = 0;
  int components = 0;
  // A YCbCr file is its Y; a CMYK one as libjpeg hands it over.
  Samples decoded = decodeJpeg(dir.path("in.jpg"), c.components != 4, &width, &rows, &components);
  ASSERT_FALSE(decoded.empty());
  PageSpec twin = twinOf(width, rows, c.dpi);
  if (c.components == 4) {
    // Adobe writes CMYK inverted (0 is full ink); a TIFF holds the inks.
    for (uint8_t& v : decoded) v = static_cast<uint8_t>(255 - v);
    twin.photometric = PHOTOMETRIC_SEPARATED;
    twin.samplesPerPixel = 4;
  }
  twin.data = toRows(decoded, size_t{width} * static_cast<size_t>(components));
  expectSameAsTwin("in.jpg", twin);
}

INSTANTIATE_TEST_SUITE_P(Forms, JpegTwinTest, ::testing::ValuesIn(kJpegTwins),
                         [](const auto& p) { return std::string(p.param.name); });

struct PngTwinCase {
  const char* name;
  int colourType;
  int bits;
  bool interlaced;
  bool palette;  // 16 entries, half of them part transparent
};

const PngTwinCase kPngTwins[] = {
    {"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"Grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
    {"RgbAlpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"GreyAlpha16Interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
    {"RgbInterlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"Palette4WithTransparency", PNG_COLOR_TYPE_PALETTE, 4, false, true},
};

class PngTwinTest : public ImageSourceTest, public ::testing::WithParamInterface<PngTwinCase> {};

// The PNG's samples, and its twin's: the same values, the twin's 16-bit
// ones in the machine's order, a palette expanded to RGBA.
TEST_P(PngTwinTest, ConvertsAsItsTiffTwin) {
  const PngTwinCase& c = GetParam();
  const uint32_t width = 900;
  const uint32_t rows = 640;
  const int channels = c.colourType == PNG_COLOR_TYPE_GRAY        ? 1
                       : c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : c.colourType == PNG_COLOR_TYPE_RGB        ? 3
                       : c.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                   : 1;
  PngSpec made;
  made.width = width;
  made.rows = rows;
  made.colourType = c.colourType;
  made.bits = c.bits;
  made.interlaced = c.interlaced;
  made.pixelsPerMetre = 5906;  // 150.01 dpi
  PageSpec twin = twinOf(width, rows, 5906 * 0.0254);
  const Samples base = pageSamples(width, rows, 1);
  Rows twinRows(rows);
  const size_t rowBytes = (size_t{width} * static_cast<size_t>(channels) * static_cast<size_t>(c.bits) + 7) / 8;
  made.samples.assign(rowBytes * rows, 0);
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* png = made.samples.data() + r * rowBytes;
    Row& t = twinRows[r];
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = base[size_t{r} * width + x];
      if (c.palette) {
        const uint8_t index = static_cast<uint8_t>(v >> 4);
        png[x / 2] = static_cast<uint8_t>(png[x / 2] | (x % 2 == 0 ? index << 4 : index));
        const uint8_t grey = static_cast<uint8_t>(index * 17);
        t.insert(t.end(), {grey, static_cast<uint8_t>(255 - grey), grey, static_cast<uint8_t>(index < 8 ? 128 : 255)});
      } else if (c.bits == 2) {
        const uint8_t level = static_cast<uint8_t>(v >> 6);
        png[x / 4] = static_cast<uint8_t>(png[x / 4] | level << (6 - 2 * (x % 4)));
        if (x % 4 == 0) t.push_back(0);
        t.back() = static_cast<uint8_t>(t.back() | level << (6 - 2 * (x % 4)));
      } else {
        for (int s = 0; s < channels; ++s) {
          // Alpha: clear in the patch's corner, opaque elsewhere.
          const bool alpha = (channels == 2 || channels == 4) && s == channels - 1;
          const uint8_t sample = alpha ? static_cast<uint8_t>(r > rows - 40 && x > width - 80 ? 0 : 255)
                                       : static_cast<uint8_t>(v + s * 7);
          if (c.bits == 16) {
            const uint16_t wide = static_cast<uint16_t>(sample * 257 + (alpha ? 0 : x % 200));
            const size_t at = (size_t{x} * static_cast<size_t>(channels) + static_cast<size_t>(s)) * 2;
            png[at] = static_cast<uint8_t>(wide >> 8);
            png[at + 1] = static_cast<uint8_t>(wide);
            uint8_t native[2];
            std::memcpy(native, &wide, 2);
            t.insert(t.end(), native, native + 2);
          } else {
            png[size_t{x} * static_cast<size_t>(channels) + static_cast<size_t>(s)] = sample;
            t.push_back(sample);
          }
        }
      }
    }
  }
  if (c.palette) {
    for (int i = 0; i < 16; ++i) {
      const uint8_t grey = static_cast<uint8_t>(i * 17);
      made.palette.insert(made.palette.end(), {grey, static_cast<uint8_t>(255 - grey), grey});
      made.paletteAlpha.push_back(static_cast<uint8_t>(i < 8 ? 128 : 255));
    }
    twin.photometric = PHOTOMETRIC_RGB;
    twin.samplesPerPixel = 4;
    twin.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  } else {
    twin.bitsPerSample = static_cast<uint16_t>(c.bits);
    twin.samplesPerPixel = static_cast<uint16_t>(channels);
    twin.photometric = channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (channels == 2 || channels == 4) twin.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  }
  twin.data = twinRows;
  ASSERT_TRUE(writePng(dir.path("in.png"), made));
  expectSameAsTwin("in.png", twin);
}

INSTANTIATE_TEST_SUITE_P(Forms, PngTwinTest, ::testing::ValuesIn(kPngTwins),
                         [](const auto& p) { return std::string(p.param.name); });

// Where clear, alpha is the paper: black made clear is white, as a page
// printed on white paper shows it.
TEST_F(ImageSourceTest, ClearAlphaIsWhitePaper) {
  const uint32_t side = 400;
  PngSpec clear;
  clear.width = clear.rows = side;
  clear.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  PngSpec plain = clear;
  plain.colourType = PNG_COLOR_TYPE_GRAY;
  for (uint32_t r = 0; r < side; ++r) {
    for (uint32_t x = 0; x < side; ++x) {
      const bool square = r >= 150 && r < 250 && x >= 150 && x < 250;
      clear.samples.insert(clear.samples.end(), {0, 0, 0, static_cast<uint8_t>(square ? 255 : 0)});
      plain.samples.push_back(square ? 0 : 255);
    }
  }
  ASSERT_TRUE(writePng(dir.path("clear.png"), clear));
  ASSERT_TRUE(writePng(dir.path("plain.png"), plain));
  const RunResult a = runTool({"clear.png", "clear.tif"}, dir.dir);
  const RunResult b = runTool({"plain.png", "plain.tif"}, dir.dir);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(readFile(dir.path("clear.tif")) == readFile(dir.path("plain.tif")));
}

// Black pixels in the top and in the bottom half of the output's page.
std::pair<uint64_t, uint64_t> inkByHalf(const std::string& path) {
  TiffHandle tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return {0, 0};
  uint32_t rows = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &rows);
  const Rows page = readRows(tif.get());
  uint64_t top = 0;
  uint64_t bottom = 0;
  for (uint32_t r = 0; r < page.size(); ++r) {
    uint64_t n = 0;
    for (uint8_t b : page[r]) n += static_cast<uint64_t>(__builtin_popcount(b));
    (r < rows / 2 ? top : bottom) += n;
  }
  return {top, bottom};
}

// A portrait page with a black bar along its top, stored as a camera stores
// it for each Orientation: it comes out with the bar at the top. (Stored on
// its side and taken as stored, -f would turn it left, the bar to the
// bottom.)
TEST_F(ImageSourceTest, ExifOrientationMakesThePageUpright) {
  const uint32_t w = 400;
  const uint32_t h = 600;
  auto upright = [&](uint32_t r, uint32_t x) -> uint8_t { return r < 48 && x >= 16 && x < w - 16 ? 0 : 255; };
  struct Stored {
    uint16_t orientation;
    bool onItsSide;
  };
  for (const Stored s : {Stored{1, false}, Stored{3, false}, Stored{6, true}, Stored{8, true}}) {
    JpegSpec made;
    made.width = s.onItsSide ? h : w;
    made.rows = s.onItsSide ? w : h;
    made.orientation = s.orientation;
    made.xDensity = made.yDensity = 100;
    for (uint32_t r = 0; r < made.rows; ++r) {
      for (uint32_t c = 0; c < made.width; ++c) {
        switch (s.orientation) {
          case 3:  // stored upside down
            made.samples.push_back(upright(h - 1 - r, w - 1 - c));
            break;
          case 6:  // stored turned left: shown turned right
            made.samples.push_back(upright(c, w - 1 - r));
            break;
          case 8:  // stored turned right: shown turned left
            made.samples.push_back(upright(h - 1 - c, r));
            break;
          default:
            made.samples.push_back(upright(r, c));
        }
      }
    }
    const std::string name = "o" + std::to_string(s.orientation);
    ASSERT_TRUE(writeJpeg(dir.path(name + ".jpg"), made));
    const RunResult run = runTool({name + ".jpg", name + ".tif"}, dir.dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto ink = inkByHalf(dir.path(name + ".tif"));
    EXPECT_GT(ink.first, 1000u) << "Orientation " << s.orientation;
    EXPECT_EQ(ink.second, 0u) << "Orientation " << s.orientation;
  }
}

// Damage and files cut short: what is said, and the status.
struct DamageCase {
  const char* name;
  bool png;
  bool progressive;
  double keep;      // of the file's bytes, the share kept (1: whole)
  size_t keepAtMost;  // and at most this many (0: no more than the share)
  bool badChecksum;  // PNG: the first image data chunk's CRC flipped
  int status;
  std::vector<std::string> said;  // each in standard error
  bool badTransparency = false;  // PNG: a palette image whose tRNS chunk's CRC is flipped
};

const DamageCase kDamage[] = {
    {"JpegCutShort", false, false, 0.5, 0, false, 1,
     {"finefax: in.jpg: page 1: libjpeg: Premature end of JPEG file\n",
      "rows damaged (their data is corrupt); page written as decoded\n"}},
    {"ProgressiveJpegCutShort", false, true, 0.5, 0, false, 1,
     {"finefax: in.jpg: page 1: libjpeg: Premature end of JPEG file\n",
      "finefax: in.jpg: page 1: 700 of 700 rows damaged"}},
    {"JpegCutInItsHeader", false, false, 1, 120, false, 2,
     {"finefax: in.jpg: not a JPEG file that can be read: ", "finefax: in.jpg: no page converted\n"}},
    {"PngCutShort", true, false, 0.5, 0, false, 1,
     {"finefax: in.png: page 1: libpng: the file ends before its image data does (row ",
      "rows could not be decoded; page written with each replaced by the row above it"}},
    {"PngCutInItsHeader", true, false, 1, 40, false, 2,
     {"finefax: in.png: not a PNG file that can be read: ", "finefax: in.png: no page converted\n"}},
    {"PngChecksumFails", true, false, 1, 0, true, 1,
     {"finefax: in.png: page 1: libpng: IDAT: CRC error\n", "rows damaged (their data is corrupt)"}},
    // Dropped by libpng, the transparent entry would print as its colour.
    {"PngTransparencyChecksumFails", true, false, 1, 0, false, 1,
     {"finefax: in.png: libpng: tRNS: CRC error\n", "finefax: in.png: page 1: 700 of 700 rows damaged"},
     true},
};

class DamageTest : public ImageSourceTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, IsNamedWithItsPage) {
  const DamageCase& c = GetParam();
  const std::string name = c.png ? "in.png" : "in.jpg";
  if (c.png) {
    PngSpec made;
    made.width = 1000;
    made.rows = 700;
    made.samples = pageSamples(made.width, made.rows, 1);
    if (c.badTransparency) {
      // Entry 0 black but clear (white paper), entry 1 black.
      made.colourType = PNG_COLOR_TYPE_PALETTE;
      made.palette = {0, 0, 0, 0, 0, 0};
      made.paletteAlpha = {0};
      for (uint8_t& v : made.samples) v = v < 128 ? 1 : 0;
    }
    ASSERT_TRUE(writePng(dir.path(name), made));
  } else {
    JpegSpec made;
    made.width = 1000;
    made.rows = 700;
    made.progressive = c.progressive;
    made.samples = pageSamples(made.width, made.rows, 1);
    ASSERT_TRUE(writeJpeg(dir.path(name), made));
  }
  std::string bytes = readFile(dir.path(name));
  size_t keep = static_cast<size_t>(static_cast<double>(bytes.size()) * c.keep);
  if (c.keepAtMost != 0) keep = std::min(keep, c.keepAtMost);
  bytes.resize(keep);
  if (c.badChecksum) {
    // libpng writes its image data in chunks of 8 KiB: the first one's CRC
    // is met while the rows decode.
    const size_t at = bytes.find("IDAT");
    ASSERT_NE(at, std::string::npos);
    const uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at - 4]) << 24 |
                                                  static_cast<uint8_t>(bytes[at - 3]) << 16 |
                                                  static_cast<uint8_t>(bytes[at - 2]) << 8 |
                                                  static_cast<uint8_t>(bytes[at - 1]));
    bytes[at + 4 + length] = static_cast<char>(bytes[at + 4 + length] ^ 0x55);
  }
  if (c.badTransparency) {
    const size_t at = bytes.find("tRNS");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 4 + 1] = static_cast<char>(bytes[at + 4 + 1] ^ 0x55);  // its CRC, after its 1 byte
  }
  writeFile(dir.path(name), bytes);
  const RunResult r = runTool({name, "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, c.status) << r.err;
  for (const std::string& line : c.said) EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(exists(dir.path("out.tif")), c.status != 2);
}

INSTANTIATE_TEST_SUITE_P(Files, DamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& p) { return std::string(p.param.name); });

// A progressive JPEG is decoded whole into coefficients before its first
// row: past the page's memory bound it is refused before any of that, not
// allowed the hundreds of megabytes a few kilobytes of it can declare.
// A progressive grey 64 x 64 JPEG of `scans` scans after its DC scan, each
// of the first AC band, ending all 64 blocks in one run of a byte.
std::string progressiveJpegOfScans(int scans) {
  auto segment = [](uint8_t marker, const std::string& body) {
    const size_t n = body.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} +
           body;
  };
  auto bytes = [](std::initializer_list<int> v) {
    std::string out;
    for (int b : v) out += static_cast<char>(b);
    return out;
  };
  std::string counts(16, '\0');
  counts[0] = 1;  // one code, one bit long
  std::string f = bytes({0xff, 0xd8});
  f += segment(0xdb, std::string(1, '\0') + std::string(64, '\1'));
  f += segment(0xc2, bytes({8, 0, 64, 0, 64, 1, 1, 0x11, 0}));
  f += segment(0xc4, bytes({0x00}) + counts + bytes({0x00}));  // DC: difference 0
  f += segment(0xc4, bytes({0x10}) + counts + bytes({0x60}));  // AC: a run of 64 to 127 blocks
  f += segment(0xda, bytes({1, 1, 0x00, 0, 0, 0})) + std::string(8, '\0');
  for (int i = 0; i < scans; ++i) f += segment(0xda, bytes({1, 1, 0x00, 1, 63, 0})) + bytes({0x01});
  return f + bytes({0xff, 0xd9});
}

TEST_F(ImageSourceTest, ProgressiveJpegOfTooManyScansIsRefused) {
  // Each scan a pass over every block: more of them is only cost.
  const struct {
    int scans;
    int status;
  } cases[] = {{499, 0}, {501, 2}};
  for (const auto& c : cases) {
    writeFile(dir.path("scans.jpg"), progressiveJpegOfScans(c.scans));
    const RunResult r = runTool({"scans.jpg", "out.tif"}, dir.dir);
    EXPECT_EQ(r.status, c.status) << c.scans << " scans: " << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("finefax: scans.jpg: page 1: libjpeg: more than 500 scans"), std::string::npos) << r.err;
    }
  }
}

TEST_F(ImageSourceTest, ProgressiveJpegPastTheMemoryBoundIsRefused) {
  JpegSpec made;
  made.width = 6000;
  made.rows = 6000;
  made.progressive = true;
  made.samples.assign(size_t{made.width} * made.rows, 255);
  ASSERT_TRUE(writeJpeg(dir.path("big.jpg"), made));
  const RunResult r = runTool({"big.jpg", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("finefax: big.jpg: page 1: reading it would hold "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("more than the 64 MiB a page may; page not converted\n"), std::string::npos) << r.err;
}

// A document on standard input, from a pipe, converts as from its file:
// the copy of a pipe goes on past the first bytes when they are a JPEG's,
// a PNG's or a PDF's.
TEST_F(ImageSourceTest, DocumentFromAPipeConvertsAsFromItsFile) {
  JpegSpec jpeg;
  jpeg.width = 300;
  jpeg.rows = 200;
  jpeg.samples = pageSamples(jpeg.width, jpeg.rows, 1);
  ASSERT_TRUE(writeJpeg(dir.path("doc.jpg"), jpeg));
  PngSpec png;
  png.width = 300;
  png.rows = 200;
  png.samples = pageSamples(png.width, png.rows, 1);
  ASSERT_TRUE(writePng(dir.path("doc.png"), png));
  PdfPageSpec page;
  page.content = "0 g 10 10 100 40 re f";
  writeFile(dir.path("doc.pdf"), makePdf({page}));
  for (const std::string name : {"doc.jpg", "doc.png", "doc.pdf"}) {
    const RunResult fromFile = runTool({name, "from-file.tif"}, dir.dir);
    ASSERT_EQ(fromFile.status, 0) << name << ": " << fromFile.err;
    const std::string bytes = readFile(dir.path(name));
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    RunLimits limits;
    limits.descriptors = {{ends[0], 0}};
    // Its first kilobyte and a half, then a pause, then the rest: the
    // tool's first read sees only the start.
    limits.during = [&](int) {
      size_t at = 0;
      while (at < bytes.size()) {
        const size_t piece = at == 0 ? std::min<size_t>(1500, bytes.size()) : bytes.size() - at;
        const ssize_t n = write(ends[1], bytes.data() + at, piece);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
        if (at == 1500) usleep(100000);
      }
      close(ends[1]);
    };
    const RunResult fromPipe = runTool({"-", "from-pipe.tif"}, dir.dir, limits);
    close(ends[0]);
    EXPECT_EQ(fromPipe.status, 0) << name << ": " << fromPipe.err;
    EXPECT_TRUE(readFile(dir.path("from-pipe.tif")) == readFile(dir.path("from-file.tif"))) << name;
  }
}

}  // namespace
