#include "image/bilevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A page held one pixel per byte, for building inputs and checking outputs
// without the code under test.
struct Pixels {
  uint32_t width = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> v;
  Pixels(uint32_t w, uint32_t r) : width(w), rows(r), v(uint64_t{w} * r, 0) {}
  uint8_t& at(uint32_t x, uint32_t y) { return v[uint64_t{y} * width + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return v[uint64_t{y} * width + x]; }
  uint64_t black() const {
    uint64_t n = 0;
    for (uint8_t p : v) n += p;
    return n;
  }
};

// Packs a page, with every padding bit set so that reading one shows.
std::vector<uint8_t> pack(const Pixels& p) {
  const uint64_t stride = packedStride(p.width);
  std::vector<uint8_t> out(stride * p.rows, 0);
  for (uint32_t y = 0; y < p.rows; ++y) {
    uint8_t* row = &out[y * stride];
    for (uint64_t bit = p.width; bit < stride * 8; ++bit) row[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    for (uint32_t x = 0; x < p.width; ++x)
      if (p.at(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
  return out;
}

// Unpacks a page, failing the test if a padding bit is set.
Pixels unpack(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t rows) {
  Pixels p(width, rows);
  const uint64_t stride = packedStride(width);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = &bytes[y * stride];
    for (uint32_t x = 0; x < width; ++x) p.at(x, y) = (unsigned{row[x / 8]} >> (7 - x % 8)) & 1u;
    for (uint64_t bit = width; bit < stride * 8; ++bit)
      EXPECT_EQ((unsigned{row[bit / 8]} >> (7 - bit % 8)) & 1u, 0u) << "padding bit " << bit << " of row " << y;
  }
  return p;
}

Pixels noise(uint32_t width, uint32_t rows, uint32_t seed) {
  std::mt19937 random(seed);
  Pixels p(width, rows);
  for (uint8_t& b : p.v) b = static_cast<uint8_t>(random() % 3 == 0);
  return p;
}

// Turning and mirroring follow.

// Where stored pixel (row r, column c) of a width x rows page appears on the
// upright page, as TIFF 6.0 describes each Orientation by where row 0 and
// column 0 lie.
void uprightPosition(uint16_t orientation, uint32_t width, uint32_t rows, uint32_t r, uint32_t c, uint32_t* x,
                     uint32_t* y) {
  switch (orientation) {
    case 2: *x = width - 1 - c, *y = r; return;             // row 0 top, column 0 right
    case 3: *x = width - 1 - c, *y = rows - 1 - r; return;  // row 0 bottom, column 0 right
    case 4: *x = c, *y = rows - 1 - r; return;              // row 0 bottom, column 0 left
    case 5: *x = r, *y = c; return;                         // row 0 left, column 0 top
    case 6: *x = rows - 1 - r, *y = c; return;              // row 0 right, column 0 top
    case 7: *x = rows - 1 - r, *y = width - 1 - c; return;  // row 0 right, column 0 bottom
    case 8: *x = r, *y = width - 1 - c; return;             // row 0 left, column 0 bottom
    default: *x = c, *y = r; return;
  }
}

TEST(OrientPageTest, StoredCornerLandsWhereTheOrientationSaysRowZeroAndColumnZeroLie) {
  // A 3 x 2 page with only stored pixel (row 0, column 0) black.
  struct Corner { uint16_t orientation; uint32_t x, y; };
  const Corner kCorners[] = {{1, 0, 0}, {2, 2, 0}, {3, 2, 1}, {4, 0, 1},
                             {5, 0, 0}, {6, 1, 0}, {7, 1, 2}, {8, 0, 2}};
  Pixels page(3, 2);
  page.at(0, 0) = 1;
  const std::vector<uint8_t> in = pack(page);
  for (const Corner& corner : kCorners) {
    const bool swaps = orientationSwapsAxes(corner.orientation);
    const uint32_t w = swaps ? 2 : 3, h = swaps ? 3 : 2;
    std::vector<uint8_t> out(packedStride(w) * h, 0xee);
    orientPage(in.data(), 3, 2, corner.orientation, out.data());
    const Pixels upright = unpack(out, w, h);
    EXPECT_EQ(upright.black(), 1u) << "orientation " << corner.orientation;
    EXPECT_EQ(upright.at(corner.x, corner.y), 1u) << "orientation " << corner.orientation;
  }
}

TEST(OrientPageTest, EveryOrientationMatchesThePixelByPixelTurn) {
  // Sizes around the 8 x 8 blocks and the 64-bit words, padding bits set.
  const uint32_t kSizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 13}, {8, 8}, {17, 31}, {64, 3}, {70, 19}, {129, 66}};
  uint32_t seed = 1;
  for (const auto& size : kSizes) {
    const Pixels page = noise(size[0], size[1], seed++);
    const std::vector<uint8_t> in = pack(page);
    for (uint16_t orientation = 0; orientation <= 9; ++orientation) {
      const bool swaps = orientationSwapsAxes(orientation);
      const uint32_t w = swaps ? page.rows : page.width, h = swaps ? page.width : page.rows;
      Pixels expected(w, h);
      for (uint32_t r = 0; r < page.rows; ++r)
        for (uint32_t c = 0; c < page.width; ++c) {
          uint32_t x, y;
          uprightPosition(orientation, page.width, page.rows, r, c, &x, &y);
          expected.at(x, y) = page.at(c, r);
        }
      std::vector<uint8_t> out(packedStride(w) * h, 0xee);
      orientPage(in.data(), page.width, page.rows, orientation, out.data());
      EXPECT_EQ(unpack(out, w, h).v, expected.v) << size[0] << "x" << size[1] << " orientation " << orientation;
    }
  }
}

TEST(TurnLeftTest, TopRowBecomesTheLeftColumnAndTheLeftColumnTheBottomRow) {
  Pixels page(3, 2);  // row 0: X . .   row 1: . X X
  page.at(0, 0) = page.at(1, 1) = page.at(2, 1) = 1;
  const std::vector<uint8_t> in = pack(page);
  std::vector<uint8_t> out(3, 0xee);
  turnLeft(in.data(), 3, 2, out.data());
  const Pixels turned = unpack(out, 2, 3);
  EXPECT_EQ(turned.v, (std::vector<uint8_t>{0, 1,    // from column 2
                                            0, 1,    // from column 1
                                            1, 0}));  // from column 0

  const Pixels large = noise(83, 45, 7);
  const std::vector<uint8_t> largeIn = pack(large);
  std::vector<uint8_t> largeOut(packedStride(45) * 83, 0xee);
  turnLeft(largeIn.data(), 83, 45, largeOut.data());
  const Pixels largeTurned = unpack(largeOut, 45, 83);
  for (uint32_t r = 0; r < 45; ++r)
    for (uint32_t c = 0; c < 83; ++c) ASSERT_EQ(largeTurned.at(r, 82 - c), large.at(c, r)) << r << "," << c;
}

TEST(TurnRightTest, TopRowBecomesTheRightColumnAndTheLeftColumnTheTopRow) {
  Pixels page(3, 2);  // row 0: X . .   row 1: . X X
  page.at(0, 0) = page.at(1, 1) = page.at(2, 1) = 1;
  const std::vector<uint8_t> in = pack(page);
  std::vector<uint8_t> out(3, 0xee);
  turnRight(in.data(), 3, 2, out.data());
  const Pixels turned = unpack(out, 2, 3);
  EXPECT_EQ(turned.v, (std::vector<uint8_t>{0, 1,    // from column 0, row 1 at the left
                                            1, 0,    // from column 1
                                            1, 0}));  // from column 2

  const Pixels large = noise(83, 45, 11);
  const std::vector<uint8_t> largeIn = pack(large);
  std::vector<uint8_t> largeOut(packedStride(45) * 83, 0xee);
  turnRight(largeIn.data(), 83, 45, largeOut.data());
  const Pixels largeTurned = unpack(largeOut, 45, 83);
  for (uint32_t r = 0; r < 45; ++r)
    for (uint32_t c = 0; c < 83; ++c) ASSERT_EQ(largeTurned.at(44 - r, c), large.at(c, r)) << r << "," << c;
}

// Scaling follows.

// Scales `page` to outWidth x outRows placed at `left` of pageWidth.
Pixels scale(const Pixels& page, uint32_t outWidth, uint32_t outRows, uint32_t pageWidth, int32_t left,
             bool* inkCut = nullptr) {
  const std::vector<uint8_t> in = pack(page);
  std::vector<uint8_t> out(packedStride(pageWidth) * outRows, 0xee);
  const ScaleSpec place{page.width, page.rows, outWidth, outRows, pageWidth, left};
  EXPECT_TRUE(scalePage(place, in.data(), out.data(), inkCut));
  return unpack(out, pageWidth, outRows);
}

Pixels scale(const Pixels& page, uint32_t outWidth, uint32_t outRows) {
  return scale(page, outWidth, outRows, outWidth, 0);
}

// The fraction of each output pixel that black covers, in double precision:
// output pixel j spans source positions [j, j + 1) * in/out on each axis.
std::vector<double> coverage(const Pixels& page, uint32_t outWidth, uint32_t outRows) {
  const double sx = double(page.width) / outWidth, sy = double(page.rows) / outRows;
  auto overlap = [](double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
  };
  std::vector<double> across(uint64_t{outWidth} * page.rows, 0.0);
  for (uint32_t y = 0; y < page.rows; ++y)
    for (uint32_t x = 0; x < page.width; ++x) {
      if (!page.at(x, y)) continue;
      for (auto j = static_cast<uint32_t>(std::floor(x / sx)); j < outWidth && j * sx < x + 1; ++j)
        across[uint64_t{y} * outWidth + j] += overlap(x, x + 1, j * sx, (j + 1) * sx) / sx;
    }
  std::vector<double> area(uint64_t{outWidth} * outRows, 0.0);
  for (uint32_t y = 0; y < page.rows; ++y)
    for (auto i = static_cast<uint32_t>(std::floor(y / sy)); i < outRows && i * sy < y + 1; ++i) {
      const double w = overlap(y, y + 1, i * sy, (i + 1) * sy) / sy;
      for (uint32_t j = 0; j < outWidth; ++j) area[uint64_t{i} * outWidth + j] += w * across[uint64_t{y} * outWidth + j];
    }
  return area;
}

TEST(ScalePageTest, SameSizeReproducesThePageExactlyWhereverItIsPlaced) {
  // Placements on and off byte and word boundaries, trimmed on either side.
  const Pixels page = noise(203, 7, 3);
  const int32_t kLefts[] = {0, 5, 64, 69, 47, -3, -64, -70};
  for (int32_t left : kLefts) {
    bool cut = false;
    const Pixels out = scale(page, 203, 7, 250, left, &cut);
    Pixels expected(250, 7);
    bool expectCut = false;
    for (uint32_t y = 0; y < 7; ++y)
      for (uint32_t x = 0; x < 203; ++x) {
        const int64_t column = int64_t{x} + left;
        if (column >= 0 && column < 250)
          expected.at(static_cast<uint32_t>(column), y) = page.at(x, y);
        else
          expectCut = expectCut || page.at(x, y);
      }
    EXPECT_EQ(out.v, expected.v) << "left " << left;
    EXPECT_EQ(cut, expectCut) << "left " << left;
  }
}

TEST(ScalePageTest, PlacesTheImageAndSaysWhenBlackWasCut) {
  Pixels page(16, 2);
  page.at(0, 0) = page.at(5, 1) = page.at(15, 0) = 1;
  bool cut = true;
  // Centred: 5 white columns on the left, 9 on the right.
  Pixels centred = scale(page, 16, 2, 30, 5, &cut);
  EXPECT_FALSE(cut);
  EXPECT_EQ(centred.black(), 3u);
  EXPECT_TRUE(centred.at(5, 0) && centred.at(10, 1) && centred.at(20, 0));
  // Trimmed by 3 on the left: columns 0 to 2 fall off, the black one with them.
  Pixels trimmed = scale(page, 16, 2, 12, -3, &cut);
  EXPECT_TRUE(cut);
  EXPECT_EQ(trimmed.black(), 1u);
  EXPECT_TRUE(trimmed.at(2, 1));
  // Trimmed by 1 on the left, and 3 off the right, where only white falls.
  page.at(0, 0) = page.at(15, 0) = 0;
  Pixels trimmedWhite = scale(page, 16, 2, 12, -1, &cut);
  EXPECT_FALSE(cut);
  EXPECT_EQ(trimmedWhite.black(), 1u);
  EXPECT_TRUE(trimmedWhite.at(4, 1));
}

TEST(ScalePageTest, RefusesSizesItCannotScaleAndWritesNothing) {
  struct Refused { const char* name; ScaleSpec place; };
  const Refused kRefused[] = {
      {"NoSourceWidth", {0, 10, 10, 10, 10, 0}},    {"NoSourceRows", {10, 0, 10, 10, 10, 0}},
      {"NoWidth", {10, 10, 0, 10, 10, 0}},          {"NoRows", {10, 10, 10, 0, 10, 0}},
      {"NoPageWidth", {10, 10, 10, 10, 0, 0}},      {"ShrinksAcross1000x", {10000, 10, 10, 10, 10, 0}},
      {"GrowsDown1000x", {10, 10, 10, 10000, 10, 0}}, {"GrowsAcross1000x", {10, 10, 10000, 10, 10000, 0}},
      {"WiderThanAMillion", {(1u << 20) + 1, 10, (1u << 20) + 1, 10, 1728, 0}},
      {"LongerThan16Million", {10, (1u << 24) + 1, 10, 1u << 24, 10, 0}},
  };
  const std::vector<uint8_t> in(16 * 1024, 0xff);
  for (const Refused& refused : kRefused) {
    std::vector<uint8_t> out(16 * 1024, 0xee);
    bool cut = false;
    EXPECT_FALSE(scalePage(refused.place, in.data(), out.data(), &cut)) << refused.name;
    EXPECT_EQ(out, std::vector<uint8_t>(16 * 1024, 0xee)) << refused.name;
  }
}

// A 1-pixel line, as a fax page has them: one pixel per column (per row
// when steep), through (x0, y0) at `degrees` from the horizontal.
Pixels hairline(uint32_t width, uint32_t rows, double x0, double y0, double degrees) {
  Pixels p(width, rows);
  const double t = degrees * M_PI / 180.0;
  const double dx = std::cos(t), dy = std::sin(t);
  if (std::fabs(dx) >= std::fabs(dy)) {
    for (uint32_t x = 0; x < width; ++x) {
      // Clamped: at 45 degrees the ratio may come out a hair above 1, and
      // the line would skip a row.
      const double y = std::floor(y0 + (x - x0) * std::clamp(dy / dx, -1.0, 1.0) + 1e-9);
      if (y >= 0 && y < rows) p.at(x, static_cast<uint32_t>(y)) = 1;
    }
  } else {
    for (uint32_t y = 0; y < rows; ++y) {
      const double x = std::floor(x0 + (y - y0) * std::clamp(dx / dy, -1.0, 1.0) + 1e-9);
      if (x >= 0 && x < width) p.at(static_cast<uint32_t>(x), y) = 1;
    }
  }
  return p;
}

// Black pixels form one 8-connected piece.
bool connected(const Pixels& p) {
  std::vector<uint8_t> seen(p.v.size(), 0);
  std::vector<uint64_t> stack;
  uint64_t pieces = 0;
  for (uint64_t start = 0; start < p.v.size(); ++start) {
    if (!p.v[start] || seen[start]) continue;
    ++pieces;
    stack.push_back(start);
    seen[start] = 1;
    while (!stack.empty()) {
      const uint64_t at = stack.back();
      stack.pop_back();
      const int64_t x = static_cast<int64_t>(at % p.width), y = static_cast<int64_t>(at / p.width);
      for (int64_t ny = y - 1; ny <= y + 1; ++ny)
        for (int64_t nx = x - 1; nx <= x + 1; ++nx) {
          if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.rows) continue;
          const uint64_t n = static_cast<uint64_t>(ny) * p.width + static_cast<uint64_t>(nx);
          if (p.v[n] && !seen[n]) {
            seen[n] = 1;
            stack.push_back(n);
          }
        }
    }
  }
  return pieces == 1;
}

struct Resolution {
  const char* name;
  uint32_t dpi;  // across
  uint32_t lpi;  // down
  uint32_t faxLpi;
};

std::string resolutionName(const ::testing::TestParamInfo<Resolution>& info) { return info.param.name; }

const Resolution kHairlineResolutions[] = {
    {"From300ToFine", 300, 300, 196},   {"From400ToFine", 400, 400, 196},   {"From600ToFine", 600, 600, 196},
    {"From300ToNormal", 300, 300, 98},  {"From400ToNormal", 400, 400, 98},  {"From600ToNormal", 600, 600, 98},
    {"From200x100ToFine", 200, 100, 196}, {"From400x100ToFine", 400, 100, 196}, {"From72ToFine", 72, 72, 196},
};

class HairlineTest : public ::testing::TestWithParam<Resolution> {};

TEST_P(HairlineTest, KeepsAtLeastOnePixelAcrossAndStaysInOnePiece) {
  const Resolution& r = GetParam();
  const uint32_t width = r.dpi / 2, rows = r.lpi / 2;  // half an inch square
  const uint32_t outWidth = (width * 204 + r.dpi / 2) / r.dpi, outRows = (rows * r.faxLpi + r.lpi / 2) / r.lpi;
  const double kAngles[] = {0, 90, 45, 135, 3, 10, 27, 63, 80, 87, 100, 153, 177};
  // Every phase of the line against the output grid: offsets of a few
  // source pixels, in steps of a third.
  for (double angle : kAngles) {
    for (double offset = 0; offset < 7; offset += 1.0 / 3) {
      const Pixels page = hairline(width, rows, width / 2.0 + offset, rows / 2.0 + offset, angle);
      const Pixels out = scale(page, outWidth, outRows);
      const std::string where = "angle " + std::to_string(angle) + " offset " + std::to_string(offset);
      ASSERT_TRUE(connected(out)) << where;
      // Every output column (row, when steep) the line crosses has black,
      // except at the ends, where the line may stop short by a pixel.
      const double t = angle * M_PI / 180.0;
      const bool steep = std::fabs(std::sin(t)) > std::fabs(std::cos(t));
      const uint32_t along = steep ? outRows : outWidth;
      std::vector<uint8_t> hit(along, 0), crossed(along, 0);
      for (uint32_t y = 0; y < outRows; ++y)
        for (uint32_t x = 0; x < outWidth; ++x)
          if (out.at(x, y)) hit[steep ? y : x] = 1;
      for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < width; ++x)
          if (page.at(x, y)) crossed[steep ? y * outRows / rows : x * outWidth / width] = 1;
      uint32_t first = along, last = 0;
      for (uint32_t k = 0; k < along; ++k)
        if (crossed[k]) first = std::min(first, k), last = k;
      for (uint32_t k = first + 1; k < last; ++k) ASSERT_TRUE(hit[k]) << where << " at " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, HairlineTest, ::testing::ValuesIn(kHairlineResolutions), resolutionName);

// Pages of text and forms, drawn in inches and rasterized at the source
// resolution (a pixel is black when its centre is inside a stroke): glyphs
// of pen strokes and bowls at about 10 point, and ruled boxes.
struct Stroke {
  double x0, y0, x1, y1, width;  // a segment with round ends (inches)
};
struct Ring {
  double x, y, radius, width;
};
struct Drawing {
  double width, height;
  std::vector<Stroke> strokes;
  std::vector<Ring> rings;
};

Drawing textAndForm(uint32_t seed, bool form) {
  std::mt19937 random(seed);
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * static_cast<double>(random() % 10001) / 10000.0; };
  Drawing d{1.6, 1.2, {}, {}};
  const double pen = 0.011;  // about 3 pixels at 300 dpi
  if (form) {
    for (double y = 0.1; y < 1.15; y += 0.35) d.strokes.push_back({0.05, y, 1.55, y, 0.008});
    for (double x = 0.05; x < 1.6; x += 0.75) d.strokes.push_back({x, 0.1, x, 1.1, 0.008});
    d.strokes.push_back({0.1, 0.95, 1.5, 0.95, 0.004});  // a fine rule
  }
  for (double line = 0.16; line + 0.1 < d.height; line += 0.18) {
    for (double x = 0.1; x + 0.08 < d.width; x += uniform(0.07, 0.1)) {
      const double h = 0.1, w = 0.06;
      const unsigned kind = random() % 4;
      if (kind == 0) d.rings.push_back({x + w / 2, line + h * 0.6, w / 2.2, pen});
      if (kind <= 1) d.strokes.push_back({x, line, x, line + h, pen * uniform(0.8, 1.3)});
      if (kind == 2) d.strokes.push_back({x, line + h, x + w / 2, line, pen}), d.strokes.push_back({x + w / 2, line, x + w, line + h, pen});
      if (kind == 3) d.strokes.push_back({x, line + h * 0.5, x + w, line + h * 0.5, pen * 0.8}), d.strokes.push_back({x, line + h, x + w, line + h, pen});
    }
  }
  return d;
}

Pixels rasterize(const Drawing& d, uint32_t dpi, uint32_t lpi) {
  Pixels p(static_cast<uint32_t>(d.width * dpi), static_cast<uint32_t>(d.height * lpi));
  auto paint = [&](double x0, double y0, double x1, double y1, auto inside) {
    for (auto y = static_cast<int64_t>(y0 * lpi) - 1; y <= static_cast<int64_t>(y1 * lpi) + 1; ++y)
      for (auto x = static_cast<int64_t>(x0 * dpi) - 1; x <= static_cast<int64_t>(x1 * dpi) + 1; ++x)
        if (x >= 0 && y >= 0 && x < p.width && y < p.rows && inside((static_cast<double>(x) + 0.5) / dpi, (static_cast<double>(y) + 0.5) / lpi))
          p.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = 1;
  };
  for (const Stroke& s : d.strokes) {
    const double r = s.width / 2;
    paint(std::min(s.x0, s.x1) - r, std::min(s.y0, s.y1) - r, std::max(s.x0, s.x1) + r, std::max(s.y0, s.y1) + r,
          [&](double x, double y) {
            const double vx = s.x1 - s.x0, vy = s.y1 - s.y0;
            const double t = std::clamp(((x - s.x0) * vx + (y - s.y0) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
            return std::hypot(x - s.x0 - t * vx, y - s.y0 - t * vy) <= r;
          });
  }
  for (const Ring& g : d.rings) {
    const double outer = g.radius + g.width / 2;
    paint(g.x - outer, g.y - outer, g.x + outer, g.y + outer,
          [&](double x, double y) { return std::fabs(std::hypot(x - g.x, y - g.y) - g.radius) <= g.width / 2; });
  }
  return p;
}

const Resolution kPageResolutions[] = {
    {"From200ToFine", 200, 200, 196}, {"From300ToFine", 300, 300, 196},  {"From400ToFine", 400, 400, 196},
    {"From600ToFine", 600, 600, 196}, {"From100x300ToFine", 100, 300, 196}, {"From300x100ToFine", 300, 100, 196},
    {"From72ToFine", 72, 72, 196},
};

class InkTest : public ::testing::TestWithParam<Resolution> {};

TEST_P(InkTest, TextAndFormsKeepTheirInkAndAgreeWithTheHalfCoveredRule) {
  const Resolution& r = GetParam();
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const bool form = seed % 2 == 0;
    const Pixels page = rasterize(textAndForm(seed, form), r.dpi, r.lpi);
    const uint32_t outWidth = (page.width * 204 + r.dpi / 2) / r.dpi;
    const uint32_t outRows = (page.rows * r.faxLpi + r.lpi / 2) / r.lpi;
    const Pixels out = scale(page, outWidth, outRows);
    const std::vector<double> area = coverage(page, outWidth, outRows);
    double ink = 0;
    uint64_t touched = 0, agree = 0;
    for (size_t k = 0; k < area.size(); ++k) {
      ink += area[k];
      if (area[k] == 0 && !out.v[k]) continue;
      ++touched;
      agree += out.v[k] == (area[k] >= 0.5);
    }
    const double ratio = double(out.black()) / ink;
    const double agreement = double(agree) / double(touched);
    const std::string what = std::string(form ? "form" : "text") + " seed " + std::to_string(seed);
    EXPECT_GE(ratio, 0.85) << what;
    EXPECT_LE(ratio, 1.30) << what;
    // Of the pixels black touches, most are as the rule says.
    EXPECT_GE(agreement, 0.85) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, InkTest, ::testing::ValuesIn(kPageResolutions), resolutionName);

TEST(ScalePageTest, GrowsABlockToItsAreaOnBothAxes) {
  // A 72-dpi block of 3 x 2 pixels at (5, 4) grows 17/6 across and 49/18
  // down: it covers output columns [14.17, 22.67) and rows [10.89, 16.33).
  Pixels page(24, 18);
  for (uint32_t y = 4; y < 6; ++y)
    for (uint32_t x = 5; x < 8; ++x) page.at(x, y) = 1;
  const Pixels out = scale(page, 68, 49);
  for (uint32_t y = 0; y < 49; ++y)
    for (uint32_t x = 0; x < 68; ++x)
      EXPECT_EQ(out.at(x, y), x >= 14 && x < 23 && y >= 11 && y < 16) << x << "," << y;
}

// The rule is on area, both axes at once: a pixel at a stroke's corner is
// black by what the corner covers of it, not by what each axis covers. Read
// one axis after the other, a pixel 0.6 covered across in 0.6 of its height
// (0.36 of it) turned black, and one missing only such a corner (0.64 of it
// black) turned white. Each case shrinks a 30 x 30 page 10 times; `hole`
// makes the square [0, corner)^2 white on black instead of black on white.
struct CornerCase {
  const char* name;
  uint32_t corner;
  bool hole;
  const char* expected;  // the 3 x 3 output, row by row, '#' black
};

const CornerCase kCornerCases[] = {
    {"ConvexCornerOfAThirdStaysWhite", 16, false, "##.#....."},
    {"ConcaveCornerOfTwoThirdsTurnsBlack", 16, true, "..#.#####"},
    {"CornerOfAQuarterStaysWhite", 15, false, "##.#....."},  // half each way
    {"CornerMissingUnderHalfTurnsBlack", 17, true, "..#.#####"},  // 0.51 black; 0.3 each way
};

class CornerTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(CornerTest, IsBlackWhereTheCornerCoversHalfThePixel) {
  const CornerCase& c = GetParam();
  Pixels page(30, 30);
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 30; ++x) page.at(x, y) = (x < c.corner && y < c.corner) != c.hole;
  const Pixels out = scale(page, 3, 3);
  std::string got;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x) got += out.at(x, y) ? '#' : '.';
  EXPECT_EQ(got, c.expected);
}

std::string cornerName(const ::testing::TestParamInfo<CornerCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Corners, CornerTest, ::testing::ValuesIn(kCornerCases), cornerName);

// Whatever is added to keep strokes, no pixel that black covers by half is
// left white: noise pages (a third black) shrunk and grown by ratios on and
// off whole numbers, each axis on its own.
TEST(ScalePageTest, EveryPixelBlackCoversByHalfIsBlack) {
  struct Size { uint32_t width, rows, outWidth, outRows; };
  const Size kSizes[] = {{97, 61, 66, 40},  {97, 61, 33, 20},  {97, 61, 140, 117}, {97, 61, 200, 30},
                         {97, 61, 30, 150}, {64, 64, 21, 64},  {64, 64, 64, 19},   {300, 200, 102, 65}};
  for (const Size& size : kSizes) {
    const Pixels page = noise(size.width, size.rows, size.width * 7 + size.outWidth);
    const Pixels out = scale(page, size.outWidth, size.outRows);
    const std::vector<double> area = coverage(page, size.outWidth, size.outRows);
    uint64_t missing = 0;
    for (size_t k = 0; k < area.size(); ++k) missing += area[k] >= 0.5 + 1e-9 && !out.v[k];
    EXPECT_EQ(missing, 0u) << size.width << "x" << size.rows << " to " << size.outWidth << "x" << size.outRows;
  }
}


// Scaling by pairs of rows (normal resolution by way of fine) follows.

// Scales `page` by pairs to outWidth x outRows placed at `left` of
// pageWidth; *twice receives the page at twice the rows it was made from.
Pixels scalePaired(const Pixels& page, uint32_t outWidth, uint32_t outRows, uint32_t pageWidth, int32_t left,
                   Pixels* twice = nullptr) {
  const std::vector<uint8_t> in = pack(page);
  std::vector<uint8_t> doubled(packedStride(pageWidth) * 2 * outRows, 0xee);
  std::vector<uint8_t> out(packedStride(pageWidth) * outRows, 0xee);
  const ScaleSpec place{page.width, page.rows, outWidth, outRows, pageWidth, left};
  EXPECT_TRUE(scalePagePaired(place, in.data(), doubled.data(), out.data(), nullptr));
  if (twice != nullptr) *twice = unpack(doubled, pageWidth, 2 * outRows);
  return unpack(out, pageWidth, outRows);
}

// Rows across a whole page, three source rows to an output row (300 dpi to
// 98 lines, near enough): `rows` says which source rows are black, and the
// output's rows are what the pairs of rows make of them. The page is 100
// wide, placed at column 7 of 120, so rows cross words and the margins
// stay white.
struct PairCase {
  const char* name;
  const char* rows;      // source rows, '#' black
  const char* expected;  // output rows
};

const PairCase kPairCases[] = {
    // One source row: thinner than a row at either resolution, kept.
    {"HairlineIsKept", "..........#.........................", "...#........"},
    // Two rows that fall on two pairs at fine: kept once, not twice.
    {"StrokeAcrossTwoPairsIsKeptOnce", "...........##.......................", "...#........"},
    // Strokes and gaps of small print, the inside of an e: straight to 98
    // lines the keeps for thin strokes close the gaps into one bar.
    {"GapsOfTwoBetweenStrokesOfFourStayOpen", "........####..####..####............", "...#.#.#...."},
    {"GapsOfThreeBetweenStrokesOfTwoStayOpen", "........##...##...##................", "..#.#.#....."},
    {"GapOfTwoBetweenStrokesOfFiveStaysOpen", ".......#####..#####.................", "..##.#......"},
    // What both rows of a pair agree on is kept as it is.
    {"ThickBarKeepsItsRows", "......######......######............", "..##..##...."},
};

class PairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairTest, OutputRowsAreWhatThePairsMakeOfTheStrokes) {
  const PairCase& c = GetParam();
  const auto rows = static_cast<uint32_t>(std::strlen(c.rows));
  Pixels page(100, rows);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < 100; ++x) page.at(x, y) = c.rows[y] == '#';
  const Pixels out = scalePaired(page, 100, rows / 3, 120, 7);
  for (uint32_t x = 0; x < 120; ++x) {
    std::string got;
    for (uint32_t y = 0; y < rows / 3; ++y) got += out.at(x, y) ? '#' : '.';
    const bool onImage = x >= 7 && x < 107;
    ASSERT_EQ(got, onImage ? std::string(c.expected) : std::string(rows / 3, '.')) << "column " << x;
  }
}

std::string pairName(const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Strokes, PairTest, ::testing::ValuesIn(kPairCases), pairName);

// The rule worked out pixel by pixel, from the page at twice the rows and
// the area of each output pixel in double precision: where the pair's rows
// differ, the black row's run down its column and the white row's are
// measured whole. Noise and drawn text pages, shrunk by ratios on and off
// whole numbers, placed across words and trimmed.
TEST(ScalePagePairedTest, AgreesWithTheRuleWorkedOutPixelByPixel) {
  struct Size {
    Pixels page;
    uint32_t outWidth, outRows, pageWidth;
    int32_t left;
  };
  const Size kSizes[] = {
      {noise(97, 61, 5), 66, 20, 70, 2},
      {noise(200, 130, 6), 150, 42, 150, 0},
      {noise(64, 200, 7), 64, 33, 200, 69},
      {rasterize(textAndForm(1, false), 300, 300), 326, 88, 300, -13},
      {rasterize(textAndForm(2, true), 400, 400), 245, 118, 256, 5},
  };
  for (const Size& s : kSizes) {
    const std::string what = std::to_string(s.page.width) + "x" + std::to_string(s.page.rows) + " to " +
                             std::to_string(s.outWidth) + "x" + std::to_string(s.outRows);
    Pixels twice(0, 0);
    const Pixels out = scalePaired(s.page, s.outWidth, s.outRows, s.pageWidth, s.left, &twice);
    // The page at twice the rows is scalePage's.
    EXPECT_EQ(twice.v, scale(s.page, s.outWidth, 2 * s.outRows, s.pageWidth, s.left).v) << what;
    const std::vector<double> area = coverage(s.page, s.outWidth, s.outRows);
    const auto rows = static_cast<int64_t>(2 * s.outRows);
    uint64_t wrong = 0, decided = 0;
    for (uint32_t x = 0; x < s.pageWidth; ++x) {
      auto black = [&](int64_t y) { return y >= 0 && y < rows && twice.at(x, static_cast<uint32_t>(y)); };
      // The length of the run through row y: rows past the page are white.
      auto run = [&](int64_t y) {
        int64_t a = y, b = y;
        while (a > 0 && black(a - 1) == black(y)) --a;
        while (b + 1 < rows && black(b + 1) == black(y)) ++b;
        const bool edge = !black(y) && (a == 0 || b + 1 == rows);
        return edge ? INT64_MAX : b - a + 1;
      };
      const int64_t j = int64_t{x} - s.left;
      auto areaOf = [&](int64_t i) {
        return j < 0 || j >= s.outWidth || i >= s.outRows ? 0.0 : area[static_cast<uint64_t>(i) * s.outWidth + static_cast<uint64_t>(j)];
      };
      bool unsure = false;
      // Black by its area: 5/8 of it into a gap of three rows or less, else 3/8.
      auto byArea = [&](int64_t i, int64_t whiteRow) {
        const double threshold = run(whiteRow) <= 3 ? 0.625 : 0.375;
        unsure = unsure || std::fabs(areaOf(i) - threshold) < 1e-9;
        return areaOf(i) >= threshold;
      };
      for (int64_t i = 0; i < s.outRows; ++i) {
        const int64_t upper = 2 * i, lower = upper + 1;
        bool expected = black(upper);
        unsure = false;
        if (black(upper) != black(lower)) {
          const int64_t blackRow = black(upper) ? upper : lower, whiteRow = black(upper) ? lower : upper;
          const int64_t thick = run(blackRow);
          expected = thick == 1 || byArea(i, whiteRow);
          // Two rows thick, this pair's lower and the next's upper: here unless there.
          if (!expected && thick == 2 && blackRow == lower) expected = !byArea(i + 1, lower + 2);
        }
        if (unsure) continue;
        ++decided;
        wrong += out.at(x, static_cast<uint32_t>(i)) != expected;
      }
    }
    EXPECT_EQ(wrong, 0u) << what;
    EXPECT_GT(decided, uint64_t{s.pageWidth} * s.outRows * 9 / 10) << what;
  }
}

TEST(ScalePagePairedTest, RefusesAPageShorterThanTwiceItsRows) {
  const Pixels page = noise(40, 39, 9);
  const std::vector<uint8_t> in = pack(page);
  std::vector<uint8_t> twice(packedStride(40) * 40), out(packedStride(40) * 20);
  ScaleSpec place{40, 39, 40, 20, 40, 0};
  EXPECT_FALSE(pairedScaleApplies(place));
  EXPECT_FALSE(scalePagePaired(place, in.data(), twice.data(), out.data(), nullptr));
  place.outRows = 19;
  EXPECT_TRUE(pairedScaleApplies(place));
}

}  // namespace

// Placing an image on the page follows.

TEST(PlaceImageTest, EachPixelLandsAtItsColumnAndBlackCutOffIsSaid) {
  // Images and pages on and off byte boundaries; placements that centre,
  // cut either edge or both, and one that leaves the image wholly off the page.
  struct Placement { uint32_t width, pageWidth; int32_t left; };
  const Placement kPlacements[] = {{203, 250, 0},  {203, 250, 5},   {203, 250, 47},  {203, 250, -3},
                                   {203, 180, -9}, {203, 180, 30},  {203, 100, -70}, {64, 64, 0},
                                   {64, 61, -1},   {17, 9, -16},    {17, 30, 40},    {1, 8, 7}};
  uint32_t seed = 1;
  for (const Placement& p : kPlacements) {
    const Pixels image = noise(p.width, 5, seed++);
    std::vector<uint8_t> bytes = pack(image);
    const uint64_t stride = packedStride(p.width);
    // The image's padding bits are 0, as the binariser leaves them.
    for (uint32_t y = 0; y < 5; ++y)
      if (p.width % 8 != 0) bytes[y * stride + stride - 1] &= static_cast<uint8_t>(0xff << (8 - p.width % 8));
    std::vector<uint8_t> page(packedStride(p.pageWidth) * 5, 0xa5);
    bool cut = false;
    placeImage(bytes.data(), p.width, 5, p.pageWidth, p.left, page.data(), &cut);
    Pixels expected(p.pageWidth, 5);
    bool expectCut = false;
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < p.width; ++x) {
        const int64_t column = int64_t{x} + p.left;
        if (column >= 0 && column < p.pageWidth)
          expected.at(static_cast<uint32_t>(column), y) = image.at(x, y);
        else
          expectCut = expectCut || image.at(x, y);
      }
    const std::string where = std::to_string(p.width) + " on " + std::to_string(p.pageWidth) + " at " +
                              std::to_string(p.left);
    EXPECT_EQ(unpack(page, p.pageWidth, 5).v, expected.v) << where;
    EXPECT_EQ(cut, expectCut) << where;
  }
}

// The finest textures (a pixel checker, a change at every pixel across and
// down; one-pixel columns, changes across only; one-pixel rows, down only)
// reduced as far as the dither redraw goes (16 source pixels an output
// pixel each way, and just under, where cells take a pixel more or less by
// rounding): each cell's counts are then at their largest, and the whole
// page, which the scaler made solid black, is drawn again at half its tone.
TEST(RedrawDitheredAreasTest, TheWidestReductionStillRedrawsTheWholeDither) {
  struct Case {
    uint32_t inWidth, inRows, outWidth, outRows;
  };
  struct Texture {
    const char* name;
    uint32_t xStep, yStep;  // black where (x * xStep + y * yStep) is odd
  };
  for (const Texture t : {Texture{"checker", 1, 1}, Texture{"columns", 1, 0}, Texture{"rows", 0, 1}})
  for (const Case c : {Case{1024, 1024, 64, 64}, Case{1021, 1019, 64, 64}, Case{2048, 512, 128, 32}}) {
    SCOPED_TRACE(std::string(t.name) + " " + std::to_string(c.inWidth) + "x" + std::to_string(c.inRows));
    Pixels checker(c.inWidth, c.inRows);
    for (uint32_t y = 0; y < c.inRows; ++y)
      for (uint32_t x = 0; x < c.inWidth; ++x) checker.at(x, y) = static_cast<uint8_t>((x * t.xStep + y * t.yStep) & 1);
    const std::vector<uint8_t> in = pack(checker);
    std::vector<uint8_t> out(packedStride(c.outWidth) * c.outRows, 0);
    const ScaleSpec place{c.inWidth, c.inRows, c.outWidth, c.outRows, c.outWidth, 0};
    ASSERT_TRUE(scalePage(place, in.data(), out.data(), nullptr));
    ASSERT_EQ(redrawDitheredAreas(place, in.data(), out.data()), uint64_t{c.outWidth} * c.outRows);
    const double share = double(unpack(out, c.outWidth, c.outRows).black()) / (c.outWidth * c.outRows);
    EXPECT_NEAR(share, 0.5, 0.15);
  }
}
