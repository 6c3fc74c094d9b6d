// Making a grey page at fax size bilevel: paper white whatever its shade,
// text solid, photos halftoned. The stages, in order:
//  1. Tiles. The page is cut into 8 x 8 tiles (a millimetre at fax
//     resolution); each keeps its lightest pixel, which is paper unless ink
//     or a picture covers the tile whole.
//  2. Background (paperGrid). Tiles so covered are filled from the paper
//     round them by a closing of the tiles' lightest; the result falls no
//     faster than a shadow can, and is smoothed. Each pixel is divided by
//     it, bilinearly interpolated, so paper, tints and shadows become 255
//     and ink keeps its darkness against them.
//  3. Photo areas (Auto only; findPhotos). Against a background closed
//     over 3 cm, so that a picture's own tones are not taken for paper,
//     blocks whose pixels are mostly flat mid tones are pictures (text has
//     mid tones only on the edges of its strokes); groups of them become
//     the boxes round them, and boxes that overlap one box. Under a photo
//     the background of step 2 is replaced by the paper round it; a page
//     half or more photo is a photograph, halftoned whole.
//  4. Text threshold. A normalised pixel is black when it is darker than
//     halfway between the paper and the darkest ink within a tile of it, so
//     faint ink is kept as solid as black ink ("black where ink covers half
//     the pixel"). Where the darkest is close to the paper, nothing is ink:
//     grain, JPEG ringing and light tints stay white.
//  5. Halftone. Photo tiles are error-diffused (Floyd-Steinberg, serpentine);
//     values near black or white pass straight through, so a photo's
//     highlights stay clean and its shadows solid.
// Memory: the normalised page (one byte a pixel) and grids of one byte a
// tile, every one allocated without throwing: when memory runs out at any
// stage the page is refused, and the run goes on.
#include "image/grey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "image/buffer.h"

namespace {

// A millimetre at fax resolution: small enough to follow a shadow, large
// enough that a tile of text holds paper between its strokes.
constexpr uint32_t kTile = 8;
// Ink covering tiles up to twice this many across is taken for ink, not
// paper: 32 pixels, more than the stroke of any heading, less than a tinted
// field (which is paper, and comes out white).
constexpr uint32_t kPaperReach = 2;
// Photos are looked for against paper from this far round: pictures up to
// 256 pixels (3 cm) show their tones whole, larger ones a wide rim.
constexpr uint32_t kPhotoReach = 16;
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
// Photo areas: a pixel is a mid tone between these (normalised), flat when
// it differs from the pixels right of and below it by this much together at
// most, and a block photo-like when this share of its pixels are both.
constexpr int kMidLow = 40;
constexpr int kMidHigh = 216;
constexpr int kFlatChange = 24;
struct Share {
  uint32_t num, den;
};
constexpr Share kPhotoShare = {1, 4};
// A tile beside a photo area joins it when this share of its pixels are
// flat mid tones: a picture's edge, cut by the tile, or its light rim.
constexpr Share kEdgeShare = {1, 8};
// A group of photo-like blocks becomes its box when it covers this share
// of it.
constexpr Share kBoxCover = {2, 5};
// A page whose photo areas cover this share of it is a photograph.
constexpr Share kPhotographShare = {1, 2};
// More groups of photo-like blocks than this are not pictures whose parts
// could be merged (at most 256 x 256 / 2 box comparisons a pass).
constexpr size_t kMostBoxes = 256;
// The halftone's pass-through: darker than this is black, lighter than
// 255 minus this is white, with no error carried.
constexpr int kDitherClip = 16;

// A grid with one byte per tile. resize and copyFrom return false when
// memory is short.
struct Grid {
  uint32_t width = 0;
  uint32_t rows = 0;
  Buffer<uint8_t> cells;
  bool resize(uint32_t w, uint32_t h, uint8_t value) {
    width = w;
    rows = h;
    return cells.assign(uint64_t{w} * h, value);
  }
  bool copyFrom(const Grid& other) {
    width = other.width;
    rows = other.rows;
    return cells.copyFrom(other.cells);
  }
  uint8_t& at(uint32_t x, uint32_t y) { return cells[uint64_t{y} * width + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return cells[uint64_t{y} * width + x]; }
};

// The lightest (or darkest) pixel of each tile, into `grid`: the rows of a
// band of tiles are first taken pixel by pixel into one row (a loop the
// compiler runs many pixels at a time), and that row then tile by tile.
// Rows marked in `blank` hold white only, and are not read. False when
// memory is short.
template <bool kLightest>
bool tileExtremes(const uint8_t* grey, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank, Grid* grid) {
  Buffer<uint8_t> band;
  if (!band.assign(width, 0)) return false;
  for (uint32_t y0 = 0; y0 < rows; y0 += kTile) {
    const uint32_t y1 = std::min(rows, y0 + kTile);
    uint8_t* b = band.data();
    // Rows of white only: the lightest is white, the darkest unchanged.
    bool started = false;
    for (uint32_t y = y0; y < y1; ++y) {
      if (blank[y]) {
        if (kLightest) {
          std::memset(b, 255, width);
          break;
        }
        continue;
      }
      const uint8_t* row = grey + uint64_t{y} * width;
      if (!started) {
        std::memcpy(b, row, width);
        started = true;
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) b[x] = kLightest ? std::max(b[x], row[x]) : std::min(b[x], row[x]);
    }
    if (!started && !kLightest) std::memset(b, 255, width);
    uint8_t* cell = &grid->at(0, y0 / kTile);
    for (uint32_t x0 = 0, t = 0; x0 < width; x0 += kTile, ++t) {
      const uint32_t x1 = std::min(width, x0 + kTile);
      uint8_t v = b[x0];
      for (uint32_t x = x0 + 1; x < x1; ++x) v = kLightest ? std::max(v, b[x]) : std::min(v, b[x]);
      cell[t] = v;
    }
  }
  return true;
}

// Replaces each cell by the largest (or smallest) within `reach` cells
// across and down. A window of reach r1 + r2 is one of r1 taken over one of
// r2, so the reach is made of passes of three cells `step` apart, steps of
// 1, 2, 4, ... : 5 passes for a reach of 16 instead of a window of 33.
// False, the grid unchanged, when memory is short.
template <bool kLargest>
bool spreadBy(Grid* g, uint32_t reach) {
  auto pick = [](uint8_t p, uint8_t q) { return kLargest ? std::max(p, q) : std::min(p, q); };
  const uint32_t w = g->width;
  Buffer<uint8_t> tmp;
  if (!tmp.assign(g->cells.size(), 0)) return false;
  for (uint32_t left = reach, step = 1; left > 0; left -= step, step *= 2) {
    step = std::min(step, left);
    for (uint32_t y = 0; y < g->rows; ++y) {
      const uint8_t* in = &g->cells[uint64_t{y} * w];
      uint8_t* out = &tmp[uint64_t{y} * w];
      // Cells nearer an edge than `step` take the edge cell for the one
      // beyond it; those between, [inner, outer), have both neighbours.
      const uint32_t inner = std::min(step, w);
      const uint32_t outer = std::max(inner, w > step ? w - step : 0);
      auto edge = [&](uint32_t x) {
        out[x] = pick(pick(in[x >= step ? x - step : 0], in[x]), in[std::min(w - 1, x + step)]);
      };
      for (uint32_t x = 0; x < inner; ++x) edge(x);
      const uint8_t* before = in + inner - step;
      const uint8_t* middle = in + inner;
      const uint8_t* after = in + inner + step;
      uint8_t* to = out + inner;
      const uint32_t n = outer - inner;
      for (uint32_t i = 0; i < n; ++i) to[i] = pick(pick(before[i], middle[i]), after[i]);
      for (uint32_t x = outer; x < w; ++x) edge(x);
    }
    for (uint32_t y = 0; y < g->rows; ++y) {
      const uint8_t* above = &tmp[uint64_t{y >= step ? y - step : 0} * w];
      const uint8_t* here = &tmp[uint64_t{y} * w];
      const uint8_t* below = &tmp[uint64_t{std::min(g->rows - 1, y + step)} * w];
      uint8_t* out = &g->cells[uint64_t{y} * w];
      for (uint32_t x = 0; x < w; ++x) out[x] = pick(pick(above[x], here[x]), below[x]);
    }
  }
  return true;
}

bool spread(Grid* g, uint32_t reach, bool largest) {
  return largest ? spreadBy<true>(g, reach) : spreadBy<false>(g, reach);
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

// A 3 x 3 mean (fewer cells at the edges), so that the interpolated
// background has no creases: sums of three across, then of three of those
// down, each divided by the cells it took. False, the grid unchanged, when
// memory is short.
bool smooth(Grid* g) {
  const uint32_t w = g->width;
  const uint32_t h = g->rows;
  Buffer<uint16_t> across;
  if (!across.assign(g->cells.size(), 0)) return false;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = &g->cells[uint64_t{y} * w];
    uint16_t* out = &across[uint64_t{y} * w];
    for (uint32_t x = 0; x < w; ++x) {
      out[x] = static_cast<uint16_t>(in[x] + (x > 0 ? in[x - 1] : 0) + (x + 1 < w ? in[x + 1] : 0));
    }
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint16_t* here = &across[uint64_t{y} * w];
    const uint16_t* above = y > 0 ? here - w : nullptr;
    const uint16_t* below = y + 1 < h ? here + w : nullptr;
    const unsigned rowsTaken = 1u + (above ? 1u : 0u) + (below ? 1u : 0u);
    uint8_t* out = &g->cells[uint64_t{y} * w];
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned n = rowsTaken * (1u + (x > 0 ? 1u : 0u) + (x + 1 < w ? 1u : 0u));
      const unsigned sum = here[x] + (above ? above[x] : 0u) + (below ? below[x] : 0u);
      out[x] = static_cast<uint8_t>((sum + n / 2) / n);
    }
  }
  return true;
}

// The paper's reciprocal per tile, 255 / background in 12 bits of
// fraction (backgrounds below kDarkestPaper taken as that).
constexpr uint32_t kRecipBits = 12;
bool reciprocals(const Grid& bg, Buffer<uint16_t>* r) {
  if (!r->assign(bg.cells.size(), 0)) return false;
  for (uint64_t i = 0; i < r->size(); ++i) {
    const uint32_t d = std::max<uint32_t>(bg.cells[i], kDarkestPaper);
    (*r)[i] = static_cast<uint16_t>(((255u << kRecipBits) + d / 2) / d);
  }
  return true;
}

// A row of tile values interpolated across, times 8: linear between tile
// centres (at 4, 12, ...), the edge value held beyond the first and last.
void acrossTiles(const uint16_t* tiles, uint32_t tilesAcross, uint32_t width, uint32_t* out) {
  constexpr uint32_t kHalf = kTile / 2;
  const uint32_t left = std::min(width, kHalf);
  for (uint32_t x = 0; x < left; ++x) out[x] = tiles[0] * kTile;
  uint32_t x = left;
  for (uint32_t t = 0; t + 1 < tilesAcross && x + kTile <= width; ++t, x += kTile) {
    const uint32_t a = tiles[t], b = tiles[t + 1];
    for (uint32_t f = 0; f < kTile; ++f) out[x + f] = a * (kTile - f) + b * f;
  }
  const uint32_t last = tilesAcross - 1;
  for (uint32_t t = (x - left) / kTile; x < width; ++x) {
    const uint32_t f = (x - left) % kTile;
    out[x] = t < last ? tiles[t] * (kTile - f) + tiles[t + 1] * f : tiles[last] * kTile;
  }
}

// The paper's shade round each tile from the tiles' lightest pixels: a
// closing (the lightest within `reach` tiles, then the darkest of those)
// fills what ink or a picture covers up to 2 x reach tiles across and leaves
// a shadow's slope where it was; a tile keeps its own lightest unless that
// is far darker. Then no steeper than a shadow, and smoothed. Into *bg;
// false when memory is short.
bool paperGrid(const Grid& lightest, uint32_t reach, Grid* bg) {
  // The closing runs over the grid with its edge cells repeated 2 x reach
  // beyond it, so that a slope running off the page is kept.
  const uint32_t pad = 2 * reach;
  Grid padded;
  if (!padded.resize(lightest.width + 2 * pad, lightest.rows + 2 * pad, 0)) return false;
  for (uint32_t y = 0; y < padded.rows; ++y) {
    const uint8_t* from = &lightest.cells[uint64_t{std::min(lightest.rows - 1, y < pad ? 0 : y - pad)} * lightest.width];
    uint8_t* to = &padded.at(0, y);
    std::memset(to, from[0], pad);
    std::memcpy(to + pad, from, lightest.width);
    std::memset(to + pad + lightest.width, from[lightest.width - 1], pad);
  }
  if (!spread(&padded, reach, true) || !spread(&padded, reach, false) || !bg->copyFrom(lightest)) return false;
  for (uint32_t y = 0; y < bg->rows; ++y)
    for (uint32_t x = 0; x < bg->width; ++x) bg->at(x, y) = padded.at(x + pad, y + pad);
  for (uint64_t i = 0; i < bg->cells.size(); ++i)
    if (lightest.cells[i] + kInkCover >= bg->cells[i]) bg->cells[i] = lightest.cells[i];
  limitSlope(bg);
  return smooth(bg);
}

// Divides `grey` by the background into `norm`: paper becomes 255 and ink
// keeps its darkness against it. The division is a multiply by the
// background's reciprocal, interpolated bilinearly between tile centres
// (at 4, 12, ...; beyond the first and last the edge value holds), so that
// every pixel costs a multiply and a shift. Down, the interpolation is
// linear between two rows of centres: the row's reciprocals step by the
// same difference from one pixel row to the next, and only that difference
// is worked out across, once for every 8 rows. False when memory is short.
bool normalise(const uint8_t* grey, uint32_t width, uint32_t rows, const Grid& bg, const Buffer<uint8_t>& blank,
               uint32_t* recipRow, uint8_t* norm) {
  Buffer<uint16_t> recip;
  Buffer<uint32_t> top, bottom;
  Buffer<int32_t> step;
  if (!reciprocals(bg, &recip) || !top.assign(width, 0) || !bottom.assign(width, 0) || !step.assign(width, 0)) {
    return false;
  }
  constexpr uint32_t kHalf = kTile / 2;
  constexpr uint32_t kShift = kRecipBits + 6;  // the row's reciprocals are times 64
  uint32_t band = UINT32_MAX;  // the row of centres above the rows being made
  uint32_t rowFy = UINT32_MAX;  // the step recipRow holds, UINT32_MAX: none
  for (uint32_t y = 0; y < rows; ++y) {
    uint32_t ty = y < kHalf ? 0 : (y - kHalf) / kTile;
    uint32_t fy = y < kHalf ? 0 : (y - kHalf) % kTile;  // eighths towards the next row of centres
    if (ty + 1 >= bg.rows) {
      ty = bg.rows - 1;
      fy = 0;
    }
    uint8_t* dst = norm + uint64_t{y} * width;
    // White divided by any background is white (the reciprocals are at
    // least 1): a row of white only is white.
    if (blank[y]) {
      std::memset(dst, 255, width);
      continue;
    }
    if (ty != band) {
      // The row of centres below the last band is this one's above.
      if (band != UINT32_MAX && ty == band + 1) {
        std::swap(top, bottom);
      } else {
        acrossTiles(&recip[uint64_t{ty} * bg.width], bg.width, width, top.data());
      }
      acrossTiles(&recip[uint64_t{std::min(bg.rows - 1, ty + 1)} * bg.width], bg.width, width, bottom.data());
      for (uint32_t x = 0; x < width; ++x) step[x] = static_cast<int32_t>(bottom[x]) - static_cast<int32_t>(top[x]);
      band = ty;
      rowFy = UINT32_MAX;
    }
    if (rowFy != UINT32_MAX && fy == rowFy + 1) {  // one row further down
      for (uint32_t x = 0; x < width; ++x) recipRow[x] += static_cast<uint32_t>(step[x]);
    } else if (fy != rowFy) {
      for (uint32_t x = 0; x < width; ++x) recipRow[x] = top[x] * kTile + fy * static_cast<uint32_t>(step[x]);
    }
    rowFy = fy;
    const uint8_t* src = grey + uint64_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = (uint32_t{src[x]} * recipRow[x] + (1u << (kShift - 1))) >> kShift;
      dst[x] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
  }
  return true;
}

// Photos are rectangles, and their darkest and lightest parts have no mid
// tones: each group of photo-like blocks (joined across or down) becomes
// the box round it, unless it covers too little of that box to be one
// picture (text wrapped round two photos, a diagonal band). False when
// memory is short.
bool fillBoxes(Grid* blocks) {
  const uint32_t w = blocks->width;
  Buffer<uint32_t> label;
  Buffer<uint32_t> stack;
  struct Box {
    uint32_t x0, y0, x1, y1;
    uint64_t count;
  };
  Buffer<Box> boxes;
  if (!label.assign(blocks->cells.size(), 0)) return false;
  for (uint64_t start = 0; start < blocks->cells.size(); ++start) {
    if (!blocks->cells[start] || label[start]) continue;
    const uint32_t id = static_cast<uint32_t>(boxes.size() + 1);
    Box box = {static_cast<uint32_t>(start % w), static_cast<uint32_t>(start / w), 0, 0, 0};
    box.x1 = box.x0;
    box.y1 = box.y0;
    label[start] = id;
    stack.clear();
    if (!stack.push(static_cast<uint32_t>(start))) return false;
    while (!stack.empty()) {
      const uint32_t i = stack.back();
      stack.pop();
      const uint32_t x = i % w, y = i / w;
      box.x0 = std::min(box.x0, x);
      box.x1 = std::max(box.x1, x);
      box.y0 = std::min(box.y0, y);
      box.y1 = std::max(box.y1, y);
      ++box.count;
      const uint32_t next[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i,
                                y + 1 < blocks->rows ? i + w : i};
      for (uint32_t n : next)
        if (blocks->cells[n] && !label[n]) {
          label[n] = id;
          if (!stack.push(n)) return false;
        }
    }
    if (!boxes.push(box)) return false;
  }
  // A picture whose tones are found only in parts (a page that is all
  // photo, light and dark areas breaking it up) gives groups whose boxes
  // overlap: those are one picture, and merge, until no two overlap. Photos
  // side by side, with text round them, keep apart. Past kMostBoxes groups
  // the page is noise, not pictures, and nothing merges.
  if (boxes.size() <= kMostBoxes) {
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
          Box& a = boxes[i];
          const Box& b = boxes[j];
          if (a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0) continue;
          a = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1),
               a.count + b.count};
          boxes.erase(j);
          merged = true;
          j = i;  // the grown box may now meet those already passed
        }
    }
  }
  for (const Box& b : boxes) {
    const uint64_t area = uint64_t{b.x1 - b.x0 + 1} * (b.y1 - b.y0 + 1);
    if (b.count * kBoxCover.den < area * kBoxCover.num) continue;
    for (uint32_t y = b.y0; y <= b.y1; ++y)
      for (uint32_t x = b.x0; x <= b.x1; ++x) blocks->at(x, y) = 1;
  }
  return true;
}

// Marks the tiles of photo areas in `photo`.
// A block of 2 x 2 tiles is photo-like when many of its pixels are mid
// tones that differ little from their neighbours: text has mid tones only
// on the edges of its strokes, where the next pixel is far lighter or
// darker, and a faint stroke's inside sits at its ink. Blocks alone or in a
// strip (the edge of a grey box) are dropped, an area of at least 3 x 3
// blocks (6 mm) kept, and gaps up to 4 blocks inside one (a photo's flat
// sky or shadow) filled. False when memory is short.
bool findPhotos(const uint8_t* grey, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank, const Grid& paper,
                Grid* photo) {
  // Flat mid-tone pixels counted per tile (at most 64), then per block.
  // Tested on the grey page against each tile's paper rather than on a
  // page normalised first: with v' = v x 255 / paper, a mid tone is
  // kMidLow < v' < kMidHigh and flat is a change of kFlatChange at most in
  // v', bounds that become, per tile, bounds on v. Per band of tiles, the
  // bounds are spread to a value per column so that the test is a plain
  // loop over bytes.
  Grid flat;
  Buffer<uint8_t> lowest, highest, flatMost, count;
  if (!flat.resize(photo->width, photo->rows, 0) || !lowest.assign(width, 0) || !highest.assign(width, 0) ||
      !flatMost.assign(width, 0) || !count.assign(width, 0)) {
    return false;
  }
  for (uint32_t y0 = 0; y0 + 1 < rows; y0 += kTile) {
    const uint32_t ty = y0 / kTile;
    for (uint32_t x0 = 0; x0 < width; x0 += kTile) {
      const uint32_t p = std::max<uint32_t>(paper.at(x0 / kTile, ty), kDarkestPaper);
      const uint32_t n = std::min(kTile, width - x0);
      std::memset(&lowest[x0], static_cast<int>(std::min<uint32_t>(255, kMidLow * p / 255 + 1)), n);
      std::memset(&highest[x0], static_cast<int>((kMidHigh * p - 1) / 255), n);
      std::memset(&flatMost[x0], static_cast<int>(kFlatChange * p / 255), n);
    }
    std::fill(count.begin(), count.end(), uint8_t{0});
    const uint32_t y1 = std::min(rows - 1, y0 + kTile);
    for (uint32_t y = y0; y < y1; ++y) {
      if (blank[y]) continue;  // white is no mid tone
      const uint8_t* row = grey + uint64_t{y} * width;
      const uint8_t* below = row + width;
      for (uint32_t x = 0; x + 1 < width; ++x) {
        const uint8_t v = row[x];
        const uint8_t right = row[x + 1];
        const uint8_t down = below[x];
        const uint8_t across = static_cast<uint8_t>(std::max(v, right) - std::min(v, right));
        const uint8_t downward = static_cast<uint8_t>(std::max(v, down) - std::min(v, down));
        // Bitwise, not short-circuit: no branch, so many pixels at a time.
        const unsigned isFlat = unsigned{across <= flatMost[x]} & unsigned{downward <= uint8_t(flatMost[x] - across)};
        const unsigned isMid = unsigned{v >= lowest[x]} & unsigned{v <= highest[x]};
        count[x] = static_cast<uint8_t>(count[x] + (isFlat & isMid));
      }
    }
    uint8_t* cell = &flat.at(0, ty);
    for (uint32_t x0 = 0, t = 0; x0 < width; x0 += kTile, ++t) {
      unsigned sum = 0;
      for (uint32_t x = x0; x < std::min(width, x0 + kTile); ++x) sum += count[x];
      cell[t] = static_cast<uint8_t>(sum);
    }
  }
  Grid blocks;
  if (!blocks.resize((photo->width + 1) / 2, (photo->rows + 1) / 2, 0)) return false;
  for (uint32_t by = 0; by < blocks.rows; ++by)
    for (uint32_t bx = 0; bx < blocks.width; ++bx) {
      uint32_t sum = 0;
      for (uint32_t ty = 2 * by; ty < std::min(photo->rows, 2 * by + 2); ++ty)
        for (uint32_t tx = 2 * bx; tx < std::min(photo->width, 2 * bx + 2); ++tx) sum += flat.at(tx, ty);
      blocks.at(bx, by) = sum * kPhotoShare.den >= 4 * kTile * kTile * kPhotoShare.num ? 1 : 0;
    }
  // Gaps of a block closed first: a photo's textured parts leave many; then
  // what is narrower than 3 blocks dropped.
  if (!spread(&blocks, 1, true) || !spread(&blocks, 1, false) || !spread(&blocks, 1, false) ||
      !spread(&blocks, 1, true) || !spread(&blocks, 2, true) || !spread(&blocks, 2, false) || !fillBoxes(&blocks)) {
    return false;
  }
  bool any = false;
  for (uint32_t ty = 0; ty < photo->rows; ++ty)
    for (uint32_t tx = 0; tx < photo->width; ++tx) {
      photo->at(tx, ty) = blocks.at(tx / 2, ty / 2);
      any = any || photo->at(tx, ty);
    }
  if (!any) return true;
  // A picture's edge falls anywhere in a block: the tiles beside the area
  // that are photo-like themselves join it.
  Grid grown;
  if (!grown.copyFrom(*photo) || !spread(&grown, 1, true)) return false;
  for (uint64_t i = 0; i < photo->cells.size(); ++i)
    if (grown.cells[i] && flat.cells[i] * kEdgeShare.den >= kTile * kTile * kEdgeShare.num) photo->cells[i] = 1;
  return true;
}

// Replaces the background under photo tiles, and a tile round them, by the
// paper round them: each pass gives the cells next to known ones the mean
// of those, so the paper's shade flows in from every side.
// False when memory is short.
bool fillUnderPhotos(const Grid& photo, Grid* bg) {
  if (std::find(photo.cells.begin(), photo.cells.end(), 1) == photo.cells.end()) return true;
  Grid known;
  if (!known.copyFrom(photo) || !spread(&known, 1, true)) return false;
  for (uint8_t& k : known.cells) k = k ? 0 : 1;
  if (std::find(known.cells.begin(), known.cells.end(), 1) == known.cells.end()) {
    std::fill(bg->cells.begin(), bg->cells.end(), uint8_t{255});  // a page all photo: its paper is white
    return true;
  }
  Grid next;
  for (bool changed = true; changed;) {
    changed = false;
    if (!next.copyFrom(known)) return false;
    for (uint32_t y = 0; y < bg->rows; ++y)
      for (uint32_t x = 0; x < bg->width; ++x) {
        if (known.at(x, y)) continue;
        unsigned sum = 0, n = 0;
        if (x > 0 && known.at(x - 1, y)) sum += bg->at(x - 1, y), ++n;
        if (x + 1 < bg->width && known.at(x + 1, y)) sum += bg->at(x + 1, y), ++n;
        if (y > 0 && known.at(x, y - 1)) sum += bg->at(x, y - 1), ++n;
        if (y + 1 < bg->rows && known.at(x, y + 1)) sum += bg->at(x, y + 1), ++n;
        if (n == 0) continue;
        bg->at(x, y) = static_cast<uint8_t>((sum + n / 2) / n);
        next.at(x, y) = 1;
        changed = true;
      }
    std::swap(known.cells, next.cells);
  }
  return smooth(bg);
}

// Floyd-Steinberg over the pixels of `norm` whose tile is marked in
// `photo`, serpentine; error is carried only between such pixels. False
// when memory is short.
bool halftone(const uint8_t* norm, uint32_t width, uint32_t rows, const Grid& photo, uint8_t* out) {
  const uint64_t stride = packedStride(width);
  // Errors of this row and the next, in sixteenths, with a pixel of margin
  // on each side.
  Buffer<int32_t> here, next;
  if (!here.assign(uint64_t{width} + 2, 0) || !next.assign(uint64_t{width} + 2, 0)) return false;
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
  return true;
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
  std::unique_ptr<uint32_t[]> recipRow(new (std::nothrow) uint32_t[width]);
  if (!norm || !recipRow) return false;

  // Rows of white only, as between lines of text: most of the work below
  // passes them by.
  Buffer<uint8_t> blank;
  if (!blank.assign(rows, 0)) return false;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = grey + uint64_t{y} * width;
    blank[y] = row[0] == 255 && std::memcmp(row, row + 1, width - 1) == 0;
  }
  Grid lightest, photo;
  if (!lightest.resize(tilesAcross, tilesDown, 0) ||
      !photo.resize(tilesAcross, tilesDown, mode == GreyMode::Photo ? 1 : 0) ||
      !tileExtremes<true>(grey, width, rows, blank, &lightest)) {
    return false;
  }

  // The background, normalised away; a page halftoned whole keeps its
  // tones as they are.
  Grid bg;
  if (mode == GreyMode::Photo) {
    memcpy(norm.get(), grey, pixels);
  } else if (mode == GreyMode::Auto) {
    // Photos first, against paper taken from far enough round them that a
    // picture's own tones are not taken for it.
    Grid paper;
    if (!paperGrid(lightest, kPhotoReach, &paper) || !findPhotos(grey, width, rows, blank, paper, &photo)) {
      return false;
    }
    // A page mostly picture is a photograph, with too little paper round
    // its pictures to take the paper's shade from: it is halftoned whole,
    // its tones as they are, as under -p.
    const uint64_t pictured = static_cast<uint64_t>(std::count(photo.cells.begin(), photo.cells.end(), 1));
    if (pictured * kPhotographShare.den >= photo.cells.size() * kPhotographShare.num) {
      mode = GreyMode::Photo;
      std::fill(photo.cells.begin(), photo.cells.end(), uint8_t{1});
      memcpy(norm.get(), grey, pixels);
    }
  }
  if (mode != GreyMode::Photo) {
    // A photo's own light tones are no paper: under it the background
    // comes from the paper round it.
    if (!paperGrid(lightest, kPaperReach, &bg) || !fillUnderPhotos(photo, &bg) ||
        !normalise(grey, width, rows, bg, blank, recipRow.get(), norm.get())) {
      return false;
    }
  }

  // Text: half way between the paper (255) and the darkest ink near.
  Grid inkLevel;
  if (!inkLevel.resize(tilesAcross, tilesDown, 255) || !tileExtremes<false>(norm.get(), width, rows, blank, &inkLevel)) {
    return false;
  }
  for (uint64_t i = 0; i < inkLevel.cells.size(); ++i)
    if (photo.cells[i]) inkLevel.cells[i] = 255;  // a photo's darks say nothing of the text beside it
  if (!spread(&inkLevel, 1, false)) return false;
  // Each tile's threshold, 0 where nothing is ink (a photo's tiles too); a
  // tile is a byte of the output row.
  Grid threshold;
  if (!threshold.copyFrom(inkLevel)) return false;
  for (uint64_t i = 0; i < threshold.cells.size(); ++i) {
    const int ink = inkLevel.cells[i];
    threshold.cells[i] = photo.cells[i] || 255 - ink < kMinInkContrast ? 0 : static_cast<uint8_t>((ink + 256) / 2);
  }
  static_assert(kTile == 8, "a tile is a byte of packed pixels");
  for (uint32_t y = 0; y < rows; ++y) {
    if (blank[y] && mode != GreyMode::Photo) continue;  // white, normalised or not: no ink
    const uint8_t* src = norm.get() + uint64_t{y} * width;
    uint8_t* dst = out + uint64_t{y} * stride;
    const uint8_t* limit = &threshold.at(0, y / kTile);
    for (uint32_t t = 0; t < tilesAcross; ++t) {
      const uint8_t level = limit[t];
      if (level == 0) continue;
      const uint32_t x0 = t * kTile;
      unsigned bits = 0;
      if (x0 + kTile <= width) {
        for (uint32_t k = 0; k < kTile; ++k) bits = bits << 1 | unsigned{src[x0 + k] < level};
      } else {
        for (uint32_t k = 0; k < kTile; ++k) bits = bits << 1 | unsigned{x0 + k < width && src[x0 + k] < level};
      }
      dst[t] = static_cast<uint8_t>(bits);
    }
  }

  uint64_t halftoned = 0;
  for (uint32_t ty = 0; ty < tilesDown; ++ty)
    for (uint32_t tx = 0; tx < tilesAcross; ++tx)
      if (photo.at(tx, ty))
        halftoned += uint64_t{std::min(kTile, width - tx * kTile)} * std::min(kTile, rows - ty * kTile);
  if (halftoned > 0 && !halftone(norm.get(), width, rows, photo, out)) return false;
  if (stats) {
    stats->pixels = pixels;
    stats->halftoned = halftoned;
  }
  return true;
}
