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
//     grain, JPEG ringing and light tints stay white. How close is the
//     page's own: where its ink, or the ink round a tile, is faint, less
//     than that ink and more than the paper's grain. Under -c the rows,
//     made at twice the output's, are then taken in pairs.
//  5. Halftone. Photo tiles are drawn in a line screen that codes small;
//     values near black or white come out solid, so a photo's
//     highlights stay clean and its shadows solid.
// Steps 3 and 5 are in grey_photo.cc; the tile grids and their spreading
// and smoothing in grey_tiles.cc.
// Memory: the normalised page (one byte a pixel) and grids of one byte a
// tile, every one allocated without throwing: when memory runs out at any
// stage the page is refused, and the run goes on.
#include "image/grey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "image/bit_count.h"
#include "image/buffer.h"
#include "image/grey_photo.h"
#include "image/grey_tiles.h"
#include "image/page_cleanup.h"
#include "image/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if FINEFAX_HAVE_AVX2_CODE
#include <immintrin.h>
#endif

using binarize::fillUnderPhotos;
using binarize::findPhotos;
using binarize::Grid;
using binarize::halftone;
using binarize::kDarkestPaper;
using binarize::inkBesidePhotos;
using binarize::kPhotographShare;
using binarize::kPhotoReach;
using binarize::kPicture;
using binarize::kTile;
using binarize::Share;
using binarize::smooth;
using binarize::spread;

namespace {

// Ink covering tiles up to twice this many across is taken for ink, not
// paper: 32 pixels, more than the stroke of any heading, less than a tinted
// field (which is paper, and comes out white).
constexpr uint32_t kPaperReach = 2;
// A tile whose lightest pixel is this much darker than the paper round it
// is covered by ink: more than a shadow falls over the closing's reach.
constexpr int kInkCover = 48;
// A background may fall by at most this much per tile from its neighbours':
// a gutter shadow falls slower, the edge of a black box much faster.
constexpr int kPaperSlope = 40;
// Normalised ink must be at least this much darker than the paper to be ink
// at all: JPEG ringing, paper grain and the show-through of the other side
// stay below it, faint ink (150 on 240 normalises to 160) is far above.
constexpr int kMinInkContrast = 56;
// Unless the ink is faint (a faded print, a pale pencil, 194 on paper at
// 247, which normalises to 55 below it): then ink is what stands out of the
// paper by a share of the strongest ink, by kGrainTimes the paper's own
// grain, and by kLeastInkContrast at least. The strongest is the page's,
// the contrast that a hundredth of its tiles reach (so that a few specks of
// dirt do not make a faint page a black one), or, where it is weaker and
// still ink, that of the darkest tile within kFaintReach (a faint paragraph
// on a page whose other ink is black); the grain is the median tile's.
// Where the strongest is under kFaintestInk there is no ink at all (a blank
// back with the other side showing through, a smudge): kMinInkContrast.
constexpr Share kFaintShare = {2, 5};
constexpr int kGrainTimes = 3;
constexpr int kLeastInkContrast = 32;
constexpr int kFaintestInk = 48;
// How far round a tile its own ink is looked for, in tiles: 8 mm at fine
// resolution, past the gap between lines, so that between two lines of
// black text the show-through of the other side is judged by them.
constexpr uint32_t kFaintReach = 8;
// On a page enlarged to fax size (a 150-dpi receipt, a phone photo of a
// page) a thin stroke is spread over pixels none of which is dark, and where
// thicker ink beside it sets the threshold it breaks apart (a thermal
// receipt's faded print). A pixel that the threshold left white but that is
// darker by kRidgeContrast than both pixels kRidgeReach away across or down
// is the middle of such a stroke, and black, when it is nearer the threshold
// than the paper.
constexpr int kRidgeContrast = 24;
constexpr uint32_t kRidgeReach = 2;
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
    const uint8_t* counted[kTile];
    uint32_t n = 0;
    bool white = false;
    for (uint32_t y = y0; y < y1 && !white; ++y) {
      if (!blank[y]) {
        counted[n++] = grey + uint64_t{y} * width;
      } else {
        white = kLightest;
      }
    }
    if (white || n == 0) {
      std::memset(b, 255, width);
    } else {
      // Column by column down the band's rows, the columns' extremes kept in
      // a register, not in the band row between rows.
      const auto pick = [](uint8_t p, uint8_t q) { return kLightest ? std::max(p, q) : std::min(p, q); };
      uint32_t x = 0;
#if defined(__SSE2__)
      for (; x + 16 <= width; x += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counted[0] + x));
        for (uint32_t k = 1; k < n; ++k) {
          const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counted[k] + x));
          v = kLightest ? _mm_max_epu8(v, r) : _mm_min_epu8(v, r);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), v);
      }
#endif
      for (; x < width; ++x) {
        uint8_t v = counted[0][x];
        for (uint32_t k = 1; k < n; ++k) v = pick(v, counted[k][x]);
        b[x] = v;
      }
    }
    uint8_t* cell = &grid->at(0, y0 / kTile);
    uint32_t x0 = 0, t = 0;
#if defined(__SSE2__)
    // Two tiles at a time: each 8-byte half folded onto its first byte by
    // shifts of 1, 2 and 4 bytes (every x86-64 CPU has SSE2).
    static_assert(kTile == 8, "a tile is half of 16 bytes");
    for (; x0 + 16 <= width; x0 += 16, t += 2) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x0));
      const auto fold = [](__m128i a, __m128i moved) { return kLightest ? _mm_max_epu8(a, moved) : _mm_min_epu8(a, moved); };
      v = fold(v, _mm_srli_epi64(v, 8));
      v = fold(v, _mm_srli_epi64(v, 16));
      v = fold(v, _mm_srli_epi64(v, 32));
      cell[t] = static_cast<uint8_t>(_mm_cvtsi128_si32(v));
      cell[t + 1] = static_cast<uint8_t>(_mm_extract_epi16(v, 4));
    }
#endif
    for (; x0 < width; x0 += kTile, ++t) {
      const uint32_t x1 = std::min(width, x0 + kTile);
      uint8_t v = b[x0];
      for (uint32_t x = x0 + 1; x < x1; ++x) v = kLightest ? std::max(v, b[x]) : std::min(v, b[x]);
      cell[t] = v;
    }
  }
  return true;
}

// Raises each cell to its neighbours' value less kPaperSlope (a chamfer
// pass forwards, then backwards), so that the background cannot drop
// faster than a shadow does. In each pass a cell is raised to the row
// before's cell (final already), a loop over a whole row at a time, and then
// to the cell before it in its row, in order.
void limitSlope(Grid* g) {
  const uint32_t w = g->width;
  const auto lower = [](uint8_t v) { return static_cast<uint8_t>(v > kPaperSlope ? v - kPaperSlope : 0); };
  for (uint32_t y = 0; y < g->rows; ++y) {
    uint8_t* row = &g->at(0, y);
    if (y > 0) {
      const uint8_t* above = row - w;
      for (uint32_t x = 0; x < w; ++x) row[x] = std::max(row[x], lower(above[x]));
    }
    for (uint32_t x = 1; x < w; ++x) row[x] = std::max(row[x], lower(row[x - 1]));
  }
  for (uint32_t y = g->rows; y-- > 0;) {
    uint8_t* row = &g->at(0, y);
    if (y + 1 < g->rows) {
      const uint8_t* below = row + w;
      for (uint32_t x = 0; x < w; ++x) row[x] = std::max(row[x], lower(below[x]));
    }
    for (uint32_t x = w - 1; x-- > 0;) row[x] = std::max(row[x], lower(row[x + 1]));
  }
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
    // a (kTile - f) + b f as a kTile + (b - a) f: the same value (the
    // difference wraps back), one multiply a pixel, eight at a time.
    const uint32_t a = tiles[t] * kTile, d = uint32_t{tiles[t + 1]} - tiles[t];
    for (uint32_t f = 0; f < kTile; ++f) out[x + f] = a + d * f;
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
  for (uint32_t y = 0; y < bg->rows; ++y) std::memcpy(&bg->at(0, y), &padded.at(pad, y + pad), bg->width);
  // Through plain pointers: a byte stored through the grid's own could be
  // its size or its pointer as far as the compiler knows, and the loop would
  // run a cell at a time.
  {
    const uint8_t* __restrict own = lightest.cells.data();
    uint8_t* __restrict paper = bg->cells.data();
    for (uint64_t i = 0, n = bg->cells.size(); i < n; ++i)
      if (own[i] + kInkCover >= paper[i]) paper[i] = own[i];
  }
  limitSlope(bg);
  return smooth(bg);
}

// One row's pixels times their reciprocals, shifted down by `kShift` bits
// and held to 255, into `dst` (pixels [from, width)).
template <uint32_t kShift>
void normaliseRow(const uint8_t* src, const uint32_t* recipRow, uint32_t from, uint32_t width, uint8_t* dst) {
  for (uint32_t x = from; x < width; ++x) {
    const uint32_t v = (uint32_t{src[x]} * recipRow[x] + (1u << (kShift - 1))) >> kShift;
    dst[x] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
  }
}

#if FINEFAX_HAVE_AVX2_CODE
// normaliseRow 16 pixels at a time with AVX2 (SSE2 has no 32-bit multiply
// of 4 lanes, and takes several steps for one), the rest by the plain loop;
// the same products, wrapping at 32 bits alike. With `step`, the row is one
// further down than `recipRow` holds: each reciprocal is stepped on first
// (and kept for the next row) in the same pass, not in a loop of its own.
template <uint32_t kShift>
__attribute__((target("avx2"))) inline __m256i normaliseEight(const uint8_t* src, uint32_t* recipRow,
                                                              const int32_t* step) {
  const __m256i pixels = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
  __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(recipRow));
  if (step != nullptr) {
    r = _mm256_add_epi32(r, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(recipRow), r);
  }
  const __m256i v =
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(pixels, r), _mm256_set1_epi32(1 << (kShift - 1))), kShift);
  return _mm256_min_epu32(v, _mm256_set1_epi32(255));
}

template <uint32_t kShift>
__attribute__((target("avx2"))) void normaliseRowAvx2(const uint8_t* src, uint32_t* recipRow, const int32_t* step,
                                                      uint32_t width, uint8_t* dst) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const int32_t* stepHere = step != nullptr ? step + x : nullptr;
    const int32_t* stepNext = step != nullptr ? step + x + 8 : nullptr;
    // Packed within each 128-bit lane: pixels 0-3, 8-11, 4-7, 12-15.
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(normaliseEight<kShift>(src + x, recipRow + x, stepHere),
                            normaliseEight<kShift>(src + x + 8, recipRow + x + 8, stepNext)),
        0xd8);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), bytes);
  }
  if (step != nullptr)
    for (uint32_t i = x; i < width; ++i) recipRow[i] += static_cast<uint32_t>(step[i]);
  normaliseRow<kShift>(src, recipRow, x, width, dst);
}

// A row's reciprocals `fy` rows below the row of centres `top`, as the
// plain loop in normalise makes them (SSE2 has no 32-bit multiply of 4
// lanes): the same products, wrapping alike.
__attribute__((target("avx2"))) void reciprocalsAtAvx2(const uint32_t* top, const int32_t* step, uint32_t fy,
                                                       uint32_t width, uint32_t* recipRow) {
  static_assert(kTile == 8, "times kTile is a shift by 3");
  uint32_t x = 0;
  const __m256i down = _mm256_set1_epi32(static_cast<int>(fy));
  for (; x + 8 <= width; x += 8) {
    const __m256i t = _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x)), 3);
    const __m256i d = _mm256_mullo_epi32(down, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(recipRow + x), _mm256_add_epi32(t, d));
  }
  for (; x < width; ++x) recipRow[x] = top[x] * kTile + fy * static_cast<uint32_t>(step[x]);
}
#endif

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
#if FINEFAX_HAVE_AVX2_CODE
  const bool avx2 = avx2Loops();
#endif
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
    const bool stepDown = rowFy != UINT32_MAX && fy == rowFy + 1;  // one row further down
    if (!stepDown && fy != rowFy) {
#if FINEFAX_HAVE_AVX2_CODE
      if (avx2) {
        reciprocalsAtAvx2(top.data(), step.data(), fy, width, recipRow);
      } else
#endif
      {
        for (uint32_t x = 0; x < width; ++x) recipRow[x] = top[x] * kTile + fy * static_cast<uint32_t>(step[x]);
      }
    }
    rowFy = fy;
    const uint8_t* src = grey + uint64_t{y} * width;
#if FINEFAX_HAVE_AVX2_CODE
    if (avx2) {
      normaliseRowAvx2<kShift>(src, recipRow, stepDown ? step.data() : nullptr, width, dst);
      continue;
    }
#endif
    if (stepDown)
      for (uint32_t x = 0; x < width; ++x) recipRow[x] += static_cast<uint32_t>(step[x]);
    normaliseRow<kShift>(src, recipRow, 0, width, dst);
  }
  return true;
}

// The least contrast against the paper that is ink, per tile, into
// `least`, from the darkest pixel of each tile (`inkLevel`, normalised,
// photos left out): kMinInkContrast, lowered where the page's ink, or the
// ink round a tile, is faint (see kFaintShare). False when memory is short.
bool leastInkContrast(const Grid& inkLevel, const Grid& photo, Grid* least) {
  uint64_t count[256] = {};
  uint64_t tiles = 0;
  for (uint64_t i = 0; i < inkLevel.cells.size(); ++i) {
    if (photo.cells[i]) continue;
    ++count[255 - inkLevel.cells[i]];
    ++tiles;
  }
  if (!least->copyFrom(inkLevel)) return false;
  // The contrast at or below which `share` of the tiles lie.
  auto reached = [&](uint64_t num, uint64_t den) {
    uint64_t below = 0;
    for (int c = 0; c < 256; ++c) {
      below += count[c];
      if (below * den >= tiles * num) return c;
    }
    return 255;
  };
  const int grain = tiles == 0 ? 0 : reached(1, 2);
  const int pageStrongest = tiles == 0 ? 0 : reached(99, 100);
  auto gateFor = [grain](int strongest) {
    if (strongest < kFaintestInk) return kMinInkContrast;
    const int faint = std::max({kLeastInkContrast, kGrainTimes * grain,
                                static_cast<int>(static_cast<uint32_t>(strongest) * kFaintShare.num /
                                                 kFaintShare.den)});
    return std::min(faint, kMinInkContrast);
  };
  // The strongest ink round each tile: where it is faint but ink, a faint
  // paragraph on a page whose other ink is black is judged by its own;
  // elsewhere the page's strongest holds.
  if (!spread(least, kFaintReach, false)) return false;
  for (uint8_t& cell : least->cells) {
    const int near = 255 - int{cell};
    const int strongest = near >= kFaintestInk ? std::min(near, pageStrongest) : pageStrongest;
    cell = static_cast<uint8_t>(gateFor(strongest));
  }
  return true;
}

// Marks the middles of thin strokes in `out` (see kRidgeContrast): `norm`
// the normalised page, `threshold` its tiles' text thresholds (0: no ink).
void keepThinStrokes(const uint8_t* norm, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank,
                     const Grid& threshold, uint8_t* out) {
  constexpr uint32_t d = kRidgeReach;
  if (rows <= 2 * d || width <= 2 * d) return;
  const uint64_t stride = packedStride(width);
  for (uint32_t y = d; y + d < rows; ++y) {
    if (blank[y]) continue;
    const uint8_t* src = norm + uint64_t{y} * width;
    const uint8_t* up = src - uint64_t{d} * width;
    const uint8_t* down = src + uint64_t{d} * width;
    uint8_t* dst = out + uint64_t{y} * stride;
    const uint8_t* level = &threshold.cells[uint64_t{y / kTile} * threshold.width];
    for (uint32_t x = d; x + d < width; ++x) {
      const int l = level[x / kTile];
      const int v = src[x];
      if (l == 0 || v < l || 2 * v >= l + 255) continue;
      const int across = std::min(src[x - d], src[x + d]);
      const int downward = std::min(up[x], down[x]);
      if (v + kRidgeContrast <= across || v + kRidgeContrast <= downward) {
        dst[x / 8] = static_cast<uint8_t>(dst[x / 8] | (0x80u >> (x % 8)));
      }
    }
  }
}

// On a page whose strokes are thin (a good share of its runs of black down
// one row thick at 196 lines: small print, a light typeface, a thermal
// receipt), the text threshold is raised towards the paper and the page
// made bilevel again (under -c before its rows are paired), so that a
// stroke too pale to be black thickens into a row that is kept; with
// counters and gaps kept by their own rule, such pages read better. The
// raise is kThinRaise per cent of the share past kThinFrom per cent, at
// most kThinMost, in 256ths of the way from the threshold to the paper,
// so that faint ink on a grained paper is raised by little. Measured on 24 manual
// pages made at 6, 8 and 10 point (blurred, JPEG 30, grounds, faint), mean
// word recall at normal 82.0 % before, 92.5 % at 300 and 80, 93.5 % at 400
// and 100 (at fine they read 92.1 %); the receipts sroie-000 48.4 -> 56.5
// and sroie-003 62.3 -> 65.2. Pages of thick strokes (a bill in ballpoint,
// photographed book pages, most scanned PDFs: shares of 0.03 to 0.14) stay
// as they were.
//
// At fine no pairs lose a row, and a page needs a larger share before the
// raise pays: from kThinFromFine per cent it is the same raise. With the
// raise from 15 % as under -c, 6 to 8 point print gained most, but
// photographed pages and receipts, shares of 23 to 29 %, read worse (a
// page fragment 92.7 -> 85.3, a receipt 61.3 -> 48.4); from 25 % they stay
// as they were or near it, and the 24 made manual pages go from 92.1 to
// 96.2, 9 more made from other manuals 93.8 -> 96.9, and 35 further
// pages from Debian's packages sum 25.6 points more.
constexpr uint32_t kThinFrom = 15;
constexpr uint32_t kThinFromFine = 25;
constexpr uint32_t kThinRaise = 400;
constexpr uint32_t kThinMost = 100;

// The raise for the page `fine` (see kThinFrom), in 256ths, from its runs
// of black down: from `from` per cent of them one row thick.
uint32_t thinStrokeRaise(const uint8_t* fine, uint32_t rows, uint64_t stride, uint32_t from) {
  uint64_t runs = 0, thin = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = fine + uint64_t{y} * stride;
    const uint8_t* up = y > 0 ? row - stride : nullptr;
    const uint8_t* down = y + 1 < rows ? row + stride : nullptr;
    // Eight bytes at a time, white ones passed: most of a page is paper.
    uint64_t t = 0;
    for (; t + 8 <= stride; t += 8) {
      uint64_t v, u = 0, d = 0;
      memcpy(&v, row + t, 8);
      if (v == 0) continue;
      if (up) memcpy(&u, up + t, 8);
      if (down) memcpy(&d, down + t, 8);
      runs += wordBits(v & ~u);
      thin += wordBits(v & ~u & ~d);
    }
    for (; t < stride; ++t) {
      const unsigned v = row[t], u = up ? up[t] : 0u, d = down ? down[t] : 0u;
      runs += byteBits(static_cast<uint8_t>(v & ~u));
      thin += byteBits(static_cast<uint8_t>(v & ~u & ~d));
    }
  }
  if (thin * 100 <= runs * from) return 0;
  // (100 thin / runs - from) x kThinRaise / 100.
  const uint64_t raise = (thin * 100 - runs * from) * kThinRaise / (runs * 100);
  return static_cast<uint32_t>(std::min<uint64_t>(raise, kThinMost));
}

// Under -c a line of text is paired as it lies on the page's rows, or one
// row up (the blank row above it taking its first row) when that puts fewer
// of its edges inside a pair: an edge between a pair's two rows must be
// moved half an output row one way or the other, one between pairs stays
// where it is. Small print (6 or 8 point, x-heights of 8 to 11 rows at 196)
// has half its strokes and gaps one row thick, and which rows pair up
// decides which of them merge. The line moves when that leaves at most
// kLineShiftGain of its split pixels: a line that gains little stays put.
constexpr Share kLineShiftGain = {9, 10};
// Lines are apart by this many rows without black at least: rows apart by
// fewer are one line (the gap in an = or under the bar of an e, the dot of
// an i), which moves whole, and the gap above a moved line is still two rows
// or more.
constexpr uint32_t kLineGap = 3;
// Lines are found and moved in strips of the page this many bytes wide (128
// pixels, 16 mm: a word or two of small print), each strip on its own: the
// lines of a phone photo's page curve, those of a page levelled to within
// 0.3 degrees drift by a row every 190 pixels, and two columns' lines need
// not lie alike, where one decision over the page's width moved none (on
// 21 further pages, from Debian's packages, word recall at normal summed
// 1693.5 so and 1721.1 by strips; two photographs of pages 49.0 -> 55.6
// and 46.4 -> 65.2).
constexpr uint64_t kStripBytes = 16;
// In a pair where both runs keep a row whichever way it goes, the pixel is
// black when the pair's mean is darker than the tile's threshold raised by
// this much: with counters and gaps kept by their own rule, the strokes'
// edges may lean to black, which reads better (24 manual pages made at 6
// and 8 point, blurred, on grounds and at JPEG 30: mean word recall at
// normal 81.6 % with the threshold as it is, 82.1 % 15 above it).
constexpr unsigned kPairLeansBlack = 15;

// The black pixels of a packed row of n bytes, and those that differ
// between two.
uint64_t splitPixels(const uint8_t* a, const uint8_t* b, uint64_t n) {
  uint64_t c = 0, t = 0;
  for (; t + 8 <= n; t += 8) {
    uint64_t u, v;
    memcpy(&u, a + t, 8);
    memcpy(&v, b + t, 8);
    c += wordBits(u ^ v);
  }
  for (; t < n; ++t) c += byteBits(static_cast<uint8_t>(a[t] ^ b[t]));
  return c;
}

// Which row of the page `fine` (`rows` rows, even, of `stride` bytes) each
// row position pairs in the strip of bytes [b0, b1) of every row, into
// `from` (rows entries): its own, or for a line moved up (see
// kLineShiftGain) the one below. A line is rows with black in the strip
// between rows without; one touching the top or bottom of the page stays.
// False when memory is short.
bool linePhases(const uint8_t* fine, uint32_t rows, uint64_t stride, uint64_t b0, uint64_t b1, uint32_t* from) {
  Buffer<uint8_t> inked;
  if (!inked.assign(rows, 0)) return false;
  const uint64_t n = b1 - b0;
  for (uint32_t y = 0; y < rows; ++y) {
    from[y] = y;
    const uint8_t* row = fine + uint64_t{y} * stride + b0;
    inked[y] = row[0] != 0 || std::memcmp(row, row + 1, n - 1) != 0;
  }
  auto split = [&](uint32_t ya, uint32_t yb) {
    return splitPixels(fine + uint64_t{from[ya]} * stride + b0, fine + uint64_t{from[yb]} * stride + b0, n);
  };
  for (uint32_t s = 0; s < rows;) {
    uint32_t gap = 0;
    for (; s < rows && !inked[s]; ++s) ++gap;
    if (s == rows) break;
    uint32_t e = s + 1;  // one past the line's last row with black
    for (uint32_t y = s + 1; y < rows && y < e + kLineGap; ++y)
      if (inked[y]) e = y + 1;
    if (gap < kLineGap || e == rows) {  // at the page's top or bottom: stays
      s = e;
      continue;
    }
    // The pairs over rows s - 1 to e (both blank), as they are and moved.
    const uint32_t first = (s - 1) & ~1u;
    uint64_t stay = 0, moved = 0;
    for (uint32_t y = first; y < e; y += 2) stay += split(y, y + 1);
    for (uint32_t y = s - 1; y < e; ++y) from[y] = y + 1;
    for (uint32_t y = first; y < e; y += 2) moved += split(y, y + 1);
    if (moved * kLineShiftGain.den >= stay * kLineShiftGain.num) {
      for (uint32_t y = s - 1; y < e; ++y) from[y] = y;
    }
    s = e;
  }
  return true;
}

// Whether the lines of a packed page (`rows` rows at 98 lines per inch,
// each `step` rows of `bits`) lean as cleanPage will level them: one lean
// over kLevelFrom, its halves agreeing. False when memory is short.
bool leansEvenly(const uint8_t* bits, uint32_t width, uint32_t rows, uint32_t step) {
  const uint64_t stride = packedStride(width);
  if (stride * rows > kMaxCleanBytes) return false;
  Buffer<uint8_t> copy;
  if (!copy.assign(stride * rows, 0)) return false;
  for (uint32_t i = 0; i < rows; ++i) {
    std::memcpy(&copy[uint64_t{i} * stride], bits + uint64_t{i} * step * stride, stride);
  }
  CleanPage page;
  page.bits = copy.data();
  page.width = width;
  page.rows = rows;
  page.yDpi = 98;
  int32_t skew = 0;
  bool uneven = false;
  return measureSkew(page, &skew, &uneven) && !uneven && (skew > kLevelFrom || skew < -kLevelFrom);
}

// Rows of a page binarised at twice the output's resolution down, taken in
// pairs (rows 2i and 2i + 1 make output row i), so that a stroke one row
// thick at fine resolution is not lost at normal: scaled straight to 98
// lines per inch, a 3:1 reduction spreads such a stroke over a pixel at a
// third of its darkness, too pale to be ink. Down each column the fine rows
// are runs of black and white; where a pair's rows agree the output is
// theirs, and where they differ the pair goes to one of its two runs. A run
// that holds no whole pair of its own (one row thick, or two straddling two
// pairs) vanishes unless it gets one, so it gets one: a thin stroke keeps a
// row, and so does the white between strokes, the counter of an e or an a
// and the gap under its bar, which black taken whenever one row was black
// closed. When both runs of a pair would vanish, black wins. Otherwise the
// pixel is black when the pair's normalised grey is darker than the tile's
// text threshold (the area rule on the grey), leaning to black by
// kPairLeansBlack. The rows are paired as linePhases moved them, strip by
// strip (all where they lie without `moveLines`). Photo tiles are left
// white, to be halftoned at the output's rows. `fine` is `rows` rows
// (even) of packed pixels, `out` rows / 2.
bool pairRows(const uint8_t* fine, const uint8_t* norm, uint32_t width, uint32_t rows, const Grid& photo,
              const Grid& threshold, bool moveLines, uint8_t* out) {
  const uint64_t stride = packedStride(width);
  const uint32_t half = rows / 2;
  const uint64_t strips = (stride + kStripBytes - 1) / kStripBytes;
  Buffer<uint32_t> from;
  if (!from.assign(strips * rows, 0)) return false;
  for (uint64_t k = 0; k < strips; ++k) {
    if (!moveLines) {
      for (uint32_t y = 0; y < rows; ++y) from[k * rows + y] = y;
      continue;
    }
    if (!linePhases(fine, rows, stride, k * kStripBytes, std::min(stride, (k + 1) * kStripBytes), &from[k * rows])) {
      return false;
    }
  }
  auto rowOf = [&](uint64_t y, uint64_t t) { return from[t / kStripBytes * rows + y]; };
  // Past the page's top and bottom the page is white.
  auto at = [&](int64_t y, uint64_t t) -> unsigned {
    return y < 0 || y >= int64_t{rows} ? 0u : fine[uint64_t{rowOf(static_cast<uint64_t>(y), t)} * stride + t];
  };
  for (uint32_t i = 0; i < half; ++i) {
    const int64_t y = 2 * int64_t{i};
    const uint32_t ty = 2 * i / kTile;
    uint8_t* dst = out + uint64_t{i} * stride;
    const uint8_t* prev = i > 0 ? dst - stride : nullptr;
    for (uint64_t t = 0; t < stride; ++t) {
      if (photo.at(static_cast<uint32_t>(t), ty)) {
        dst[t] = 0;  // halftoned at the output's rows
        continue;
      }
      const unsigned a = at(y, t), b = at(y + 1, t);
      const unsigned split = (a ^ b) & 0xffu;
      unsigned bits = a & b;
      if (split != 0) {
        // The upper run ends at row y, the lower begins at y + 1. Each bit
        // of these masks is set where the pixels differ.
        const unsigned above = at(y - 1, t), above2 = at(y - 2, t);
        const unsigned below = at(y + 2, t);
        const unsigned upperOne = split & (above ^ a);
        const unsigned upperTwo = split & ~(above ^ a) & (above2 ^ a);
        const unsigned upperKept = prev ? upperTwo & ~(unsigned{prev[t]} ^ a) : 0u;
        const unsigned upperNeeds = (upperOne | upperTwo) & ~upperKept;
        const unsigned lowerOne = split & (below ^ b);
        const unsigned toUpper = upperNeeds & ~lowerOne;
        const unsigned toLower = lowerOne & ~upperNeeds;
        const unsigned both = upperNeeds & lowerOne;
        const unsigned free = split & ~(toUpper | toLower | both);
        bits |= (toUpper & a) | (toLower & b) | both;
        if (free != 0) {
          const unsigned level2 = 2u * (threshold.at(static_cast<uint32_t>(t), ty) + kPairLeansBlack);
          const uint8_t* na = norm + uint64_t{rowOf(2 * i, t)} * width;
          const uint8_t* nb = norm + uint64_t{rowOf(2 * i + 1, t)} * width;
          for (unsigned k = 0; k < 8; ++k) {
            const unsigned bit = 0x80u >> k;
            const uint64_t x = t * 8 + k;
            if ((free & bit) && unsigned{na[x]} + nb[x] < level2) bits |= bit;
          }
        }
      }
      dst[t] = static_cast<uint8_t>(bits & 0xffu);
    }
  }
  return true;
}

// The rows paired, lines moved strip by strip (pairRows). On a page to be
// levelled (`levelled`) whose lines lean evenly, as its every other row
// shows, the moves can leave each leaning line in steps a strip wide that
// the lean's measure at normal takes for halves leaning apart or for no
// lean at all, and the page is left unlevelled (a manual page turned 4
// degrees read 23 % so, 96 % paired as it lies and levelled): where they
// do, the rows are paired again as they lie, and that kept when it
// measures as one lean. Where the moved lines still measure as one lean
// (most turned pages, photographs of pages too) they are kept.
bool halveRows(const uint8_t* fine, const uint8_t* norm, uint32_t width, uint32_t rows, const Grid& photo,
               const Grid& threshold, bool levelled, uint8_t* out) {
  if (!pairRows(fine, norm, width, rows, photo, threshold, true, out)) return false;
  if (!levelled || !leansEvenly(fine, width, rows / 2, 2) || leansEvenly(out, width, rows / 2, 1)) return true;
  const uint64_t bytes = packedStride(width) * (rows / 2);
  Buffer<uint8_t> still;
  if (!still.assign(bytes, 0) || !pairRows(fine, norm, width, rows, photo, threshold, false, still.data())) return false;
  if (leansEvenly(still.data(), width, rows / 2, 1)) std::memcpy(out, still.data(), bytes);
  return true;
}

// Rows of white only, as between lines of text: most of the work passes
// them by. False when memory is short.
bool findBlankRows(const uint8_t* grey, uint32_t width, uint32_t rows, Buffer<uint8_t>* blank) {
  if (!blank->assign(rows, 0)) return false;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = grey + uint64_t{y} * width;
    (*blank)[y] = row[0] == 255 && std::memcmp(row, row + 1, width - 1) == 0;
  }
  return true;
}

// Text: each tile's threshold half way between the paper (255) and the
// darkest ink near, 0 where nothing is ink (a photo's tiles too). False
// when memory is short.
bool textThresholds(const uint8_t* norm, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank,
                    const Grid& photo, Grid* threshold) {
  Grid inkLevel;
  if (!inkLevel.resize(photo.width, photo.rows, 255) || !tileExtremes<false>(norm, width, rows, blank, &inkLevel)) {
    return false;
  }
  {
    const uint8_t* __restrict pictured = photo.cells.data();  // plain pointers, as in paperGrid
    uint8_t* __restrict level = inkLevel.cells.data();
    for (uint64_t i = 0, n = inkLevel.cells.size(); i < n; ++i)
      if (pictured[i]) level[i] = 255;  // a photo's darks say nothing of the text beside it
  }
  Grid leastInk;
  if (!leastInkContrast(inkLevel, photo, &leastInk)) return false;
  if (!spread(&inkLevel, 1, false)) return false;
  if (!threshold->copyFrom(inkLevel)) return false;
  const uint8_t* __restrict pictured = photo.cells.data();
  const uint8_t* __restrict level = inkLevel.cells.data();
  const uint8_t* __restrict least = leastInk.cells.data();
  uint8_t* __restrict limit = threshold->cells.data();
  for (uint64_t i = 0, n = threshold->cells.size(); i < n; ++i) {
    const int ink = level[i];
    limit[i] = pictured[i] || 255 - ink < least[i] ? 0 : static_cast<uint8_t>((ink + 256) / 2);
  }
  return true;
}

#if defined(__SSE2__) || FINEFAX_HAVE_AVX2_CODE
// A byte's bits in the other order: SSE2's movemask puts a row's first
// pixel in bit 0, a packed row has it in bit 7.
struct ReversedBits {
  uint8_t of[256];
  constexpr ReversedBits() : of() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = 0;
      for (uint32_t k = 0; k < 8; ++k) r |= (i >> k & 1u) << (7 - k);
      of[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr ReversedBits kReversed;
#endif

#if FINEFAX_HAVE_AVX2_CODE
// thresholdRows' two tiles at a time, four at a time with AVX2, from tile
// `t`; returns the first tile not done.
__attribute__((target("avx2"))) uint32_t thresholdFourTiles(const uint8_t* src, const uint8_t* limit, uint32_t width,
                                                            uint32_t t, uint8_t* dst) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  const __m256i zero = _mm256_setzero_si256();
  for (; (t + 4) * kTile <= width; t += 4) {
    uint32_t four;
    std::memcpy(&four, limit + t, sizeof four);
    if (four == 0) continue;
    const __m256i levels =
        _mm256_set_epi64x(static_cast<int64_t>(limit[t + 3] * kEveryByte), static_cast<int64_t>(limit[t + 2] * kEveryByte),
                          static_cast<int64_t>(limit[t + 1] * kEveryByte), static_cast<int64_t>(limit[t] * kEveryByte));
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + uint64_t{t} * kTile));
    const uint32_t below =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(levels, pixels), zero)));
    for (uint32_t k = 0; k < 4; ++k) dst[t + k] = kReversed.of[below >> (8 * k) & 0xffu];
  }
  return t;
}
#endif

// The normalised page against its tiles' thresholds, into `out`: a tile is
// a byte of the output row. Blank rows are passed by unless the page is
// halftoned whole (its tones not normalised).
void thresholdRows(const uint8_t* norm, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank, bool wholePhoto,
                   const Grid& threshold, uint8_t* out) {
  static_assert(kTile == 8, "a tile is a byte of packed pixels");
  const uint64_t stride = packedStride(width);
#if FINEFAX_HAVE_AVX2_CODE
  const bool avx2 = avx2Loops();
#endif
  for (uint32_t y = 0; y < rows; ++y) {
    if (blank[y] && !wholePhoto) continue;  // white, normalised or not: no ink
    const uint8_t* src = norm + uint64_t{y} * width;
    uint8_t* dst = out + uint64_t{y} * stride;
    const uint8_t* limit = &threshold.cells[uint64_t{y / kTile} * threshold.width];
    uint32_t t = 0;
#if FINEFAX_HAVE_AVX2_CODE
    if (avx2) t = thresholdFourTiles(src, limit, width, t, dst);
#endif
#if defined(__SSE2__)
    // Two tiles at a time (every x86-64 CPU has SSE2): a pixel is below its
    // level when the level less the pixel, held at 0, is not 0; a level of
    // 0 has none below it, as the plain loop leaves its byte 0.
    const __m128i zero = _mm_setzero_si128();
    for (; (t + 2) * kTile <= width; t += 2) {
      const uint8_t first = limit[t], second = limit[t + 1];
      if ((first | second) == 0) continue;
      constexpr uint64_t kEveryByte = 0x0101010101010101;
      const __m128i levels = _mm_set_epi64x(static_cast<int64_t>(second * kEveryByte),
                                            static_cast<int64_t>(first * kEveryByte));
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + uint64_t{t} * kTile));
      const unsigned below = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(levels, pixels), zero)));
      dst[t] = kReversed.of[below & 0xffu];
      dst[t + 1] = kReversed.of[below >> 8 & 0xffu];
    }
#endif
    for (; t < threshold.width; ++t) {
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
}

// The pixels of the page's photo tiles (a tile at the edge counts what of
// it is on the page).
uint64_t photoPixels(const Grid& photo, uint32_t width, uint32_t rows) {
  uint64_t pixels = 0;
  for (uint32_t ty = 0; ty < photo.rows; ++ty)
    for (uint32_t tx = 0; tx < photo.width; ++tx)
      if (photo.at(tx, ty))
        pixels += uint64_t{std::min(kTile, width - tx * kTile)} * std::min(kTile, rows - ty * kTile);
  return pixels;
}

// Under pairs of rows, photos are halftoned at the output's rows, each a
// pair's mean: a pattern made for the page it is printed on, not one row in
// two of it. The pairs' means overwrite the normalised page's first half.
// False when memory is short.
bool halftoneHalved(uint8_t* norm, uint32_t width, uint32_t rows, const Grid& photo, uint8_t* halved) {
  const uint32_t half = rows / 2;
  Grid photoHalf;
  if (!photoHalf.resize(photo.width, (half + kTile - 1) / kTile, 0)) return false;
  for (uint32_t ty = 0; ty < photoHalf.rows; ++ty)
    for (uint32_t tx = 0; tx < photo.width; ++tx) {
      // Output tile row ty holds fine tile rows 2ty and 2ty + 1.
      const uint8_t upper = photo.at(tx, 2 * ty);
      const uint8_t lower = 2 * ty + 1 < photo.rows ? photo.at(tx, 2 * ty + 1) : 0;
      photoHalf.at(tx, ty) = std::max(upper, lower);
    }
  // In order: row i is made from rows 2i and 2i + 1, never below it.
  for (uint32_t i = 0; i < half; ++i) {
    const uint8_t* a = norm + uint64_t{2 * i} * width;
    const uint8_t* b = a + width;
    uint8_t* m = norm + uint64_t{i} * width;
    for (uint32_t x = 0; x < width; ++x) m[x] = static_cast<uint8_t>((unsigned{a[x]} + b[x] + 1) / 2);
  }
  return halftone(norm, width, half, photoHalf, halved);
}

}  // namespace

bool binarizeGreyPage(const uint8_t* grey, uint32_t width, uint32_t rows, GreyMode mode, uint8_t* out,
                      GreyStats* stats, bool halve, bool enlarged, bool levelled) {
  const uint64_t stride = packedStride(width);
  if (width == 0 || rows == 0) return true;
  // Halved, the page is made bilevel at its own rows first, then paired.
  Buffer<uint8_t> fine;
  uint8_t* const halved = halve ? out : nullptr;
  if (halve) {
    rows &= ~1u;
    if (rows == 0) return true;
    if (!fine.assign(stride * rows, 0)) return false;
    out = fine.data();
  }
  memset(out, 0, stride * rows);
  const uint32_t tilesAcross = (width + kTile - 1) / kTile;
  const uint32_t tilesDown = (rows + kTile - 1) / kTile;
  const uint64_t pixels = uint64_t{width} * rows;
  std::unique_ptr<uint8_t[]> norm(new (std::nothrow) uint8_t[pixels]);
  std::unique_ptr<uint32_t[]> recipRow(new (std::nothrow) uint32_t[width]);
  if (!norm || !recipRow) return false;

  Buffer<uint8_t> blank;
  if (!findBlankRows(grey, width, rows, &blank)) return false;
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
    if (!paperGrid(lightest, kPhotoReach, &paper) || !findPhotos(grey, width, rows, blank, lightest, paper, &photo)) {
      return false;
    }
    // A page mostly picture is a photograph, with too little paper round
    // its pictures to take the paper's shade from: it is halftoned whole,
    // its tones as they are, as under -p. Not while it holds text beside
    // them: that would be dithered with the rest.
    const uint64_t pictured = static_cast<uint64_t>(std::count(photo.cells.begin(), photo.cells.end(), kPicture));
    bool ink = false;
    if (pictured * kPhotographShare.den >= photo.cells.size() * kPhotographShare.num &&
        !inkBesidePhotos(grey, width, rows, blank, paper, photo, &ink)) {
      return false;
    }
    if (!ink && pictured * kPhotographShare.den >= photo.cells.size() * kPhotographShare.num) {
      mode = GreyMode::Photo;
      std::fill(photo.cells.begin(), photo.cells.end(), kPicture);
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

  Grid threshold;
  if (!textThresholds(norm.get(), width, rows, blank, photo, &threshold)) return false;
  thresholdRows(norm.get(), width, rows, blank, mode == GreyMode::Photo, threshold, out);
  if (enlarged) keepThinStrokes(norm.get(), width, rows, blank, threshold, out);
  if (mode != GreyMode::Photo) {
    const uint32_t raise = thinStrokeRaise(out, rows, stride, halve ? kThinFrom : kThinFromFine);
    if (raise > 0) {
      for (uint8_t& level : threshold.cells)
        if (level != 0) level = static_cast<uint8_t>(level + (255u - level) * raise / 256);
      memset(out, 0, stride * rows);
      thresholdRows(norm.get(), width, rows, blank, false, threshold, out);
      if (enlarged) keepThinStrokes(norm.get(), width, rows, blank, threshold, out);
    }
  }

  const uint64_t halftoned = photoPixels(photo, width, rows);
  if (!halve) {
    if (halftoned > 0 && !halftone(norm.get(), width, rows, photo, out)) return false;
  } else {
    if (!halveRows(out, norm.get(), width, rows, photo, threshold, levelled, halved)) return false;
    if (halftoned > 0 && !halftoneHalved(norm.get(), width, rows, photo, halved)) return false;
  }
  if (stats) {
    stats->pixels = pixels;
    stats->halftoned = halftoned;
    stats->whole = mode == GreyMode::Photo;
  }
  return true;
}
