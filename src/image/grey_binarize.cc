// Making a grey page at fax size bilevel: paper white whatever its shade,
// text solid, photos halftoned. The stages, in order:
//  1. Tiles. The page is cut into 8 x 8 tiles (a millimetre at fax
//     resolution); each keeps its lightest and darkest pixel.
//  2. Photo areas (Auto) are tiles whose pixels spread over the grey scale
//     rather than sitting at paper and ink; they are kept out of the
//     background and halftoned.
//  3. Background. A tile's lightest pixel is its paper unless ink covers
//     it whole; such tiles, up to 4 across, are filled from the tiles
//     round them (a closing: the lightest within 2 tiles, then the darkest
//     of those within 2, which leaves a shadow's slope where it was); other
//     tiles keep their own. The
//     result may be no darker than its neighbours' less a slope a shadow
//     can have but a black box cannot, and is smoothed. Each pixel is divided
//     by it, bilinearly interpolated, so paper, tints and shadows become 255
//     and ink keeps its darkness.
//  4. Text threshold. A normalised pixel is black when it is darker than
//     halfway between the paper and the darkest ink within a tile of it, so
//     faint ink is kept as solid as black ink ("black where ink covers half
//     the pixel"). Where the darkest is close to the paper, nothing is ink.
//  5. Halftone. Photo tiles are error-diffused (Floyd-Steinberg, serpentine);
//     values near black or white pass straight through, so a photo's
//     highlights stay clean and its shadows solid.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "image/grey.h"

namespace {

// A millimetre at fax resolution: small enough to follow a shadow, large
// enough that a tile of text holds paper between its strokes.
constexpr uint32_t kTile = 8;
// Ink covering tiles up to twice this many across is taken for ink, not
// paper: 32 pixels, more than the stroke of any heading.
constexpr uint32_t kPaperReach = 2;
// A tile whose lightest pixel is this much darker than the paper round it
// is covered by ink: more than a shadow falls over the closing's reach.
constexpr int kInkCover = 48;
// A background may fall by at most this much per tile from its neighbours':
// a gutter shadow falls slower, the edge of a black box much faster.
constexpr int kPaperSlope = 40;
// The darkest background a page is taken to have; below it, dividing would
// turn sensor noise into ink.
constexpr int kDarkestPaper = 24;
// Normalised ink must be at least this much darker than the paper to be ink
// at all: JPEG ringing and paper grain stay below it, faint ink (150 on 240
// normalises to 160) is far above.
constexpr int kMinInkContrast = 56;
// The halftone's pass-through: darker than this is black, lighter than
// 255 minus this is white, with no error carried.
constexpr int kDitherClip = 16;

// A grid with one byte per tile.
struct Grid {
  uint32_t width = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> cells;
  void resize(uint32_t w, uint32_t h, uint8_t value) {
    width = w;
    rows = h;
    cells.assign(uint64_t{w} * h, value);
  }
  uint8_t& at(uint32_t x, uint32_t y) { return cells[uint64_t{y} * width + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return cells[uint64_t{y} * width + x]; }
};

// The lightest and darkest pixel of each tile.
void tileExtremes(const uint8_t* grey, uint32_t width, uint32_t rows, Grid* lightest, Grid* darkest) {
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = grey + uint64_t{y} * width;
    uint8_t* light = &lightest->at(0, y / kTile);
    uint8_t* dark = &darkest->at(0, y / kTile);
    for (uint32_t x0 = 0, t = 0; x0 < width; x0 += kTile, ++t) {
      const uint32_t x1 = std::min(width, x0 + kTile);
      uint8_t hi = light[t];
      uint8_t lo = dark[t];
      for (uint32_t x = x0; x < x1; ++x) {
        hi = std::max(hi, row[x]);
        lo = std::min(lo, row[x]);
      }
      light[t] = hi;
      dark[t] = lo;
    }
  }
}

// Replaces each cell by the largest (or smallest) within `reach` cells
// across and down.
void spread(Grid* g, uint32_t reach, bool largest) {
  Grid tmp = *g;
  for (uint32_t y = 0; y < g->rows; ++y)
    for (uint32_t x = 0; x < g->width; ++x) {
      const uint32_t a = x >= reach ? x - reach : 0;
      const uint32_t b = std::min(g->width - 1, x + reach);
      uint8_t v = g->at(a, y);
      for (uint32_t k = a; k <= b; ++k) v = largest ? std::max(v, g->at(k, y)) : std::min(v, g->at(k, y));
      tmp.at(x, y) = v;
    }
  for (uint32_t y = 0; y < g->rows; ++y) {
    const uint32_t a = y >= reach ? y - reach : 0;
    const uint32_t b = std::min(g->rows - 1, y + reach);
    for (uint32_t x = 0; x < g->width; ++x) {
      uint8_t v = tmp.at(x, a);
      for (uint32_t k = a; k <= b; ++k) v = largest ? std::max(v, tmp.at(x, k)) : std::min(v, tmp.at(x, k));
      g->at(x, y) = v;
    }
  }
}

// Raises each cell to its neighbours' value less kPaperSlope (a chamfer
// pass forwards, then backwards), so that the background cannot drop
// faster than a shadow does.
void limitSlope(Grid* g) {
  auto raise = [g](uint32_t x, uint32_t y, uint32_t nx, uint32_t ny) {
    const int floor = int{g->at(nx, ny)} - kPaperSlope;
    if (g->at(x, y) < floor) g->at(x, y) = static_cast<uint8_t>(floor);
  };
  for (uint32_t y = 0; y < g->rows; ++y)
    for (uint32_t x = 0; x < g->width; ++x) {
      if (x > 0) raise(x, y, x - 1, y);
      if (y > 0) raise(x, y, x, y - 1);
    }
  for (uint32_t y = g->rows; y-- > 0;)
    for (uint32_t x = g->width; x-- > 0;) {
      if (x + 1 < g->width) raise(x, y, x + 1, y);
      if (y + 1 < g->rows) raise(x, y, x, y + 1);
    }
}

// A 3 x 3 mean, so that the interpolated background has no creases.
void smooth(Grid* g) {
  Grid tmp = *g;
  for (uint32_t y = 0; y < g->rows; ++y)
    for (uint32_t x = 0; x < g->width; ++x) {
      unsigned sum = 0, n = 0;
      for (uint32_t yy = y > 0 ? y - 1 : 0; yy <= std::min(g->rows - 1, y + 1); ++yy)
        for (uint32_t xx = x > 0 ? x - 1 : 0; xx <= std::min(g->width - 1, x + 1); ++xx) {
          sum += tmp.at(xx, yy);
          ++n;
        }
      g->at(x, y) = static_cast<uint8_t>((sum + n / 2) / n);
    }
}

// One row of the background, bilinear between tile centres (at 4, 12, ...;
// beyond the first and last centre the edge value holds). Values are the
// background times 64.
void backgroundRow(const Grid& bg, uint32_t y, uint32_t width, uint32_t* out) {
  constexpr uint32_t kHalf = kTile / 2;
  uint32_t ty = y < kHalf ? 0 : (y - kHalf) / kTile;
  uint32_t fy = y < kHalf ? 0 : (y - kHalf) % kTile;  // eighths towards the next row of centres
  if (ty + 1 >= bg.rows) {
    ty = bg.rows - 1;
    fy = 0;
  }
  const uint32_t ty1 = std::min(bg.rows - 1, ty + 1);
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t tx = x < kHalf ? 0 : (x - kHalf) / kTile;
    uint32_t fx = x < kHalf ? 0 : (x - kHalf) % kTile;
    if (tx + 1 >= bg.width) {
      tx = bg.width - 1;
      fx = 0;
    }
    const uint32_t tx1 = std::min(bg.width - 1, tx + 1);
    const uint32_t top = bg.at(tx, ty) * (kTile - fx) + bg.at(tx1, ty) * fx;
    const uint32_t bottom = bg.at(tx, ty1) * (kTile - fx) + bg.at(tx1, ty1) * fx;
    out[x] = top * (kTile - fy) + bottom * fy;  // times 64
  }
}

// Floyd-Steinberg over the pixels of `norm` whose tile is marked in
// `photo`, serpentine; error is carried only between such pixels.
void halftone(const uint8_t* norm, uint32_t width, uint32_t rows, const Grid& photo, uint8_t* out) {
  const uint64_t stride = packedStride(width);
  // Errors of this row and the next, in sixteenths, with a pixel of margin
  // on each side.
  std::vector<int32_t> here(uint64_t{width} + 2, 0), next(uint64_t{width} + 2, 0);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = norm + uint64_t{y} * width;
    uint8_t* dst = out + uint64_t{y} * stride;
    const bool forwards = y % 2 == 0;
    std::fill(next.begin(), next.end(), 0);
    for (uint32_t i = 0; i < width; ++i) {
      const uint32_t x = forwards ? i : width - 1 - i;
      if (!photo.at(x / kTile, y / kTile)) continue;
      const int v = row[x];
      int black;
      int err = 0;
      if (v < kDitherClip) {
        black = 1;
      } else if (v > 255 - kDitherClip) {
        black = 0;
      } else {
        const int want = v + here[x + 1] / 16;
        black = want < 128 ? 1 : 0;
        err = want - (black ? 0 : 255);
      }
      if (black) dst[x / 8] = static_cast<uint8_t>(dst[x / 8] | (0x80u >> (x % 8)));
      if (err == 0) continue;
      const uint32_t ahead = forwards ? x + 2 : x;   // index of the next pixel along
      const uint32_t behind = forwards ? x : x + 2;  // index of the one before
      here[ahead] += err * 7;
      next[behind] += err * 3;
      next[x + 1] += err * 5;
      next[ahead] += err * 1;
    }
    std::swap(here, next);
  }
}

}  // namespace

bool binarizeGreyPage(const uint8_t* grey, uint32_t width, uint32_t rows, GreyMode mode, uint8_t* out,
                      GreyStats* stats) {
  const uint64_t stride = packedStride(width);
  if (width == 0 || rows == 0) return true;
  memset(out, 0, stride * rows);
  const uint32_t tilesAcross = (width + kTile - 1) / kTile;
  const uint32_t tilesDown = (rows + kTile - 1) / kTile;
  const uint64_t pixels = uint64_t{width} * rows;
  std::unique_ptr<uint8_t[]> norm(new (std::nothrow) uint8_t[pixels]);
  std::unique_ptr<uint32_t[]> bgRow(new (std::nothrow) uint32_t[width]);
  if (!norm || !bgRow) return false;

  Grid lightest, darkest, photo;
  lightest.resize(tilesAcross, tilesDown, 0);
  darkest.resize(tilesAcross, tilesDown, 255);
  photo.resize(tilesAcross, tilesDown, mode == GreyMode::Photo ? 1 : 0);
  tileExtremes(grey, width, rows, &lightest, &darkest);

  // The background, normalised away; a page halftoned whole keeps its
  // tones as they are.
  Grid bg = lightest;
  if (mode == GreyMode::Photo) {
    std::fill(bg.cells.begin(), bg.cells.end(), uint8_t{255});
  } else {
    spread(&bg, kPaperReach, true);
    spread(&bg, kPaperReach, false);
    // The closing lags on a slope near the page's edge, where its window is
    // cut: a tile keeps its own lightest unless it is far darker.
    for (uint64_t i = 0; i < bg.cells.size(); ++i)
      if (lightest.cells[i] + kInkCover >= bg.cells[i]) bg.cells[i] = lightest.cells[i];
    limitSlope(&bg);
    smooth(&bg);
  }
  // 255 * 2^16 / background, for backgrounds times 64 (16 bits of fraction).
  Grid inkLevel;
  inkLevel.resize(tilesAcross, tilesDown, 255);
  for (uint32_t y = 0; y < rows; ++y) {
    backgroundRow(bg, y, width, bgRow.get());
    const uint8_t* src = grey + uint64_t{y} * width;
    uint8_t* dst = norm.get() + uint64_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t b = std::max<uint32_t>(bgRow[x], kDarkestPaper * 64);
      const uint32_t v = (uint32_t{src[x]} * 255u * 64u + b / 2) / b;
      dst[x] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
    uint8_t* ink = &inkLevel.at(0, y / kTile);
    for (uint32_t x = 0; x < width; ++x) ink[x / kTile] = std::min(ink[x / kTile], dst[x]);
  }

  // Text: half way between the paper (255) and the darkest ink near.
  spread(&inkLevel, 1, false);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* src = norm.get() + uint64_t{y} * width;
    uint8_t* dst = out + uint64_t{y} * stride;
    const uint8_t* ink = &inkLevel.at(0, y / kTile);
    const uint8_t* isPhoto = &photo.at(0, y / kTile);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t t = x / kTile;
      if (isPhoto[t] || 255 - ink[t] < kMinInkContrast) continue;
      const uint32_t threshold = (uint32_t{ink[t]} + 256) / 2;
      if (src[x] < threshold) dst[x / 8] = static_cast<uint8_t>(dst[x / 8] | (0x80u >> (x % 8)));
    }
  }

  uint64_t halftoned = 0;
  for (uint32_t ty = 0; ty < tilesDown; ++ty)
    for (uint32_t tx = 0; tx < tilesAcross; ++tx)
      if (photo.at(tx, ty))
        halftoned += uint64_t{std::min(kTile, width - tx * kTile)} * std::min(kTile, rows - ty * kTile);
  if (halftoned > 0) halftone(norm.get(), width, rows, photo, out);
  if (stats) {
    stats->pixels = pixels;
    stats->halftoned = halftoned;
  }
  return true;
}
