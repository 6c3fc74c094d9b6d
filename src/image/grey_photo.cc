// The photo stages of grey_photo.h.
#include "image/grey_photo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/bilevel.h"
#include "image/line_screen.h"
#include "image/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if FINEFAX_HAVE_AVX2_CODE
#include <immintrin.h>
#endif

namespace binarize {

namespace {

// Photo areas: a pixel is a mid tone between these (normalised), flat when
// it differs from the pixels right of and below it by this much together at
// most, and a block photo-like when this share of its pixels are both.
constexpr int kMidLow = 40;
constexpr int kMidHigh = 216;
constexpr int kFlatChange = 24;
constexpr Share kPhotoShare = {1, 4};
// A tile beside a photo area joins it when this share of its pixels are
// flat mid tones: a picture's edge, cut by the tile, or its light rim.
constexpr Share kEdgeShare = {1, 8};
// A group of photo-like blocks becomes its box when it covers this share
// of it.
constexpr Share kBoxCover = {2, 5};
// An area is told from its tones, against the paper round it. It is a
// flat fill (a chart's bar, a tinted box) when this share of them lie
// within kFillBand of one level and none are strokes; a ground with ink on
// it (a shaded table row, text on a coloured or dark band, reversed text)
// when this smaller share lie within kBand of one level, at least
// kStrokeShare are strokes (further than kStrokeContrast from it, darker or
// lighter), and the level shows in all but kCoveredShare of its tiles (less
// than kOffGround of a tile's pixels): a ground shows between the strokes
// on it in almost every tile, while a picture's commonest tone is missing
// from many. Otherwise it is a picture. Counted inside the area, a tile in
// from its edge, so that the paper round it is not counted.
constexpr int kFillBand = 4;
constexpr Share kFillShare = {17, 20};
constexpr int kBand = 16;
constexpr Share kGroundShare = {7, 20};
constexpr int kStrokeContrast = 64;
constexpr Share kStrokeShare = {1, 50};
constexpr Share kCoveredShare = {1, 4};
constexpr Share kOffGround = {1, 4};
// Flat fills (findFills): a tile is flat when this share of its pixels lie
// within kBand of its mean; a fill is kFillTiles such tiles at least
// (kFillTilesInPicture in a picture's area, 8 mm square),
// neighbours' means kFillStep apart at most and all within kFillRange,
// covering an eighth of its box at least (kFillBoxPerTile); it is a ground
// with text when kInkedHoles of the tiles it encloses hold ink.
constexpr Share kFlatTile = {3, 4};
constexpr int kFillStep = 8;
constexpr int kFillRange = 24;
constexpr uint64_t kFillTiles = 6;
constexpr uint64_t kFillTilesInPicture = 64;
constexpr uint64_t kFillBoxPerTile = 8;
constexpr uint32_t kInkedHoles = 2;
// At most this share of the pixels of the tiles round a fill lie between
// its level and what is beyond its edge.
constexpr Share kSharpEdge = {1, 4};
// A page with ink in this many tiles apart from its photos (and a tile
// round them) holds text: a word or two of body text.
constexpr uint64_t kTextTiles = 32;
// The paper beside a picture, when the picture's own tones are looked at
// against it, is the lightest tile this far round, 6.5 cm: past the middle
// of most pictures.
constexpr uint32_t kFarPaper = 64;
// A picture's blocks can stop short of its edge (a light, grainy sky has
// few flat mid tones) or find only its rim (a large smooth photograph,
// whose tones differ little from the lightest near them): tiles with no
// paper in them beside a picture join it, up to this many tiles out (as
// far as the grid can count).
constexpr uint32_t kGrowReach = 254;
// A tile holds no paper when its lightest pixel is this much darker than
// the paper far round.
constexpr int kNoPaper = 48;
constexpr int kLightNoPaper = 12;
// Tiles beside a picture whose mean against the far paper is under this
// are a dark picture.
constexpr uint64_t kDarkPicture = 128;
// More groups of photo-like blocks than this are not pictures whose parts
// could be merged (at most 256 x 256 / 2 box comparisons a pass).
constexpr size_t kMostBoxes = 256;

// `n` (at most a tile's width) bytes at `at` set to `v`: a whole tile's as
// one store of eight, not a call of memset.
void fillTileRow(uint8_t* at, uint8_t v, uint32_t n) {
  static_assert(kTile == 8, "a tile row is one 64-bit word");
  if (n == kTile) {
    const uint64_t word = v * uint64_t{0x0101010101010101};
    std::memcpy(at, &word, sizeof word);
  } else {
    std::memset(at, v, n);
  }
}

// One row's flat mid tones (see findPhotos) added into `count`, columns
// [from, width - 1): `below` is the next row, the bounds are per column.
struct FlatBounds {
  const uint8_t* lowest;
  const uint8_t* highest;
  const uint8_t* flatMost;
};

// The bounds taken out of the struct and every pointer __restrict: a byte
// stored through `count` could otherwise be any of them, and the loop would
// run a pixel at a time.
void countFlatRow(const uint8_t* __restrict row, const uint8_t* __restrict below, uint32_t from, uint32_t width,
                  const FlatBounds& bounds, uint8_t* __restrict count) {
  const uint8_t* __restrict lowest = bounds.lowest;
  const uint8_t* __restrict highest = bounds.highest;
  const uint8_t* __restrict flatMost = bounds.flatMost;
  if (width < 2) return;
  const uint32_t end = width - 1;
  for (uint32_t x = from; x < end; ++x) {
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

#if FINEFAX_HAVE_AVX2_CODE
// countFlatRow 32 columns at a time with AVX2, the rest by the plain loop:
// a <= b as min(a, b) == a, the differences as two saturated subtractions,
// the bound less `across` wrapping as the plain loop's byte does.
__attribute__((target("avx2"))) inline __m256i bytesAt(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline __m256i atMost(__m256i a, __m256i most) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(a, most), a);
}
__attribute__((target("avx2"))) inline __m256i apart(__m256i a, __m256i c) {
  return _mm256_or_si256(_mm256_subs_epu8(a, c), _mm256_subs_epu8(c, a));
}

__attribute__((target("avx2"))) void countFlatRowAvx2(const uint8_t* row, const uint8_t* below, uint32_t width,
                                                      const FlatBounds& b, uint8_t* count) {
  uint32_t x = 0;
  // The pixel right of the last is read. The columns short of a whole 32
  // at the end are the last 32 before the row's last pixel, those counted
  // already left out.
  const __m256i lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                         22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  for (uint32_t next = 0; width >= 33 && x + 1 < width; x = next) {
    __m256i keep = _mm256_set1_epi8(-1);
    if (x + 33 > width) {
      next = width - 33;
      keep = _mm256_cmpgt_epi8(lanes, _mm256_set1_epi8(static_cast<char>(x - next - 1)));
      x = next;
      next = width;
    } else {
      next = x + 32;
    }
    const __m256i v = bytesAt(row + x);
    const __m256i across = apart(v, bytesAt(row + x + 1));
    const __m256i downward = apart(v, bytesAt(below + x));
    const __m256i flatMost = bytesAt(b.flatMost + x);
    const __m256i isFlat =
        _mm256_and_si256(atMost(across, flatMost), atMost(downward, _mm256_sub_epi8(flatMost, across)));
    const __m256i isMid = _mm256_and_si256(atMost(bytesAt(b.lowest + x), v), atMost(v, bytesAt(b.highest + x)));
    __m256i* c = reinterpret_cast<__m256i*>(count + x);
    // A lane that passes is all ones, -1: subtracted, it counts one.
    _mm256_storeu_si256(c, _mm256_sub_epi8(_mm256_loadu_si256(c), _mm256_and_si256(keep, _mm256_and_si256(isFlat, isMid))));
  }
  countFlatRow(row, below, x, width, b, count);
}
#endif

// The sum of a whole tile row's eight bytes, which must be under 256: one
// multiply adds them all into the top byte.
uint32_t tileRowSum(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return static_cast<uint32_t>((word * uint64_t{0x0101010101010101}) >> 56);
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
    auto join = [&](uint32_t, uint32_t n) {
      if (!blocks->cells[n] || label[n]) return false;
      label[n] = id;
      return true;
    };
    auto widen = [&](uint32_t i) {
      const uint32_t x = i % w, y = i / w;
      box.x0 = std::min(box.x0, x);
      box.x1 = std::max(box.x1, x);
      box.y0 = std::min(box.y0, y);
      box.y1 = std::max(box.y1, y);
      ++box.count;
      return true;
    };
    if (!walkTiles(static_cast<uint32_t>(start), w, blocks->rows, &stack, join, widen)) return false;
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

// What an area of photo tiles is, judged from the tiles `area` lists that
// `counts` accepts: kPicture, kFill, 0 (a ground with ink on it) or
// kNoTones when none is accepted. `inner` says whether a tile is a tile in
// from the area's edge; `eachPixel(i, take)` gives take() each pixel of
// tile i, normalised against the paper round it.
constexpr uint8_t kNoTones = 255;
template <typename Inner, typename Counts, typename EachPixel>
uint8_t judgeArea(const Buffer<uint32_t>& area, Inner inner, Counts counts, EachPixel eachPixel) {
  uint64_t inside = 0;
  for (uint32_t i : area) inside += inner(i) && counts(i) ? 1u : 0u;
  uint64_t hist[256] = {};
  for (uint32_t i : area)
    if ((inside == 0 || inner(i)) && counts(i)) eachPixel(i, [&hist](int v) { ++hist[v]; });
  uint64_t total = 0;
  for (uint64_t c : hist) total += c;
  if (total == 0) return kNoTones;
  // The levels with most tones within kBand and kFillBand of them.
  // (A window slid along the tones: each step adds one and drops one.)
  auto commonest = [&hist](int band, uint64_t* most) {
    int level = 0;
    *most = 0;
    uint64_t near = 0;
    for (int u = 0; u <= std::min(255, band); ++u) near += hist[u];
    for (int v = 0; v < 256; ++v) {
      if (v > 0 && v + band <= 255) near += hist[v + band];
      if (v - band - 1 >= 0) near -= hist[v - band - 1];
      if (near > *most) *most = near, level = v;
    }
    return level;
  };
  uint64_t best = 0, flat = 0;
  const int level = commonest(kBand, &best);
  commonest(kFillBand, &flat);
  uint64_t strokes = 0;
  for (int v = 0; v < 256; ++v)
    if (std::abs(v - level) > kStrokeContrast) strokes += hist[v];
  // Tiles with little of the commonest level in them: a ground shows
  // between the strokes on it in almost every tile, a picture's commonest
  // tone is missing from many.
  uint64_t covered = 0, counted = 0;
  for (uint32_t i : area) {
    if (!counts(i)) continue;
    ++counted;
    uint32_t n = 0, on = 0;
    eachPixel(i, [&](int v) {
      ++n;
      on += std::abs(v - level) <= kBand ? 1u : 0u;
    });
    covered += on * kOffGround.den < n * kOffGround.num ? 1u : 0u;
  }
  const bool inked = strokes * kStrokeShare.den >= total * kStrokeShare.num;
  if (flat * kFillShare.den >= total * kFillShare.num && !inked) return kPicture;  // a fill: findFills draws it
  if (best * kGroundShare.den >= total * kGroundShare.num && inked &&
      covered * kCoveredShare.den <= counted * kCoveredShare.num) {
    return 0;
  }
  return kPicture;
}

// Tells the areas of `photo` (its tiles joined across or down) apart by
// their tones: a picture keeps kPicture, a flat fill becomes kFill, and a
// fill with ink on it (a shaded table row, a heading on a dark band) is no
// photo at all, so that its text is made bilevel as text. False when
// memory is short.
bool classifyAreas(const uint8_t* grey, uint32_t width, uint32_t rows, const Grid& paper, Grid* photo) {
  const uint32_t w = photo->width;
  const uint32_t h = photo->rows;
  Buffer<uint8_t> seen;
  Buffer<uint32_t> stack, area;
  if (!seen.assign(photo->cells.size(), 0)) return false;
  // Every value against each paper level met, worked out once for the
  // level: a division for every pixel, five times over as an area is
  // judged, was most of the time a page of busy photo tiles took.
  Buffer<uint8_t> against, levelDone;
  if (!against.assign(256 * 256, 0) || !levelDone.assign(256, 0)) return false;
  auto levelTable = [&](uint32_t p) {
    uint8_t* table = &against[uint64_t{p} * 256];
    if (!levelDone[p]) {
      for (uint32_t v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255u + p / 2) / p));
      levelDone[p] = 1;
    }
    return table;
  };
  // Each pixel of tile i against the paper round it, into `take`.
  auto eachPixel = [&](uint32_t i, auto take) {
    const uint32_t tx = i % w, ty = i / w;
    const uint8_t* table = levelTable(std::max<uint32_t>(paper.at(tx, ty), kDarkestPaper));
    for (uint32_t y = ty * kTile; y < std::min(rows, ty * kTile + kTile); ++y) {
      const uint8_t* row = grey + uint64_t{y} * width;
      for (uint32_t x = tx * kTile; x < std::min(width, tx * kTile + kTile); ++x) take(static_cast<int>(table[row[x]]));
    }
  };
  // Photo tiles of paper only, lighter than kMidHigh throughout.
  Grid paperTiles;
  if (!paperTiles.resize(w, h, 0)) return false;
  for (uint32_t i = 0; i < photo->cells.size(); ++i) {
    if (!photo->cells[i]) continue;
    bool ink = false;
    eachPixel(i, [&ink](int v) { ink = ink || v < kMidHigh; });
    paperTiles.cells[i] = ink ? 0 : 1;
  }
  for (uint64_t start = 0; start < photo->cells.size(); ++start) {
    if (!photo->cells[start] || seen[start]) continue;
    // The area's tiles.
    area.clear();
    seen[start] = 1;
    auto join = [&](uint32_t, uint32_t n) {
      if (!photo->cells[n] || seen[n]) return false;
      seen[n] = 1;
      return true;
    };
    if (!walkTiles(static_cast<uint32_t>(start), w, h, &stack, join, [&area](uint32_t i) { return area.push(i); }))
      return false;
    // Its tiles read in the page's order, a band of rows at a time, not in
    // the order the walk met them, which jumps between rows far apart: the
    // tones are sums, the same in any order, and a large area is read some
    // five times over.
    std::sort(area.begin(), area.end());
    // Its tones, from the tiles a tile in from its edge (all of them when
    // it is too thin to have such).
    auto inner = [&](uint32_t i) {
      const uint32_t x = i % w, y = i / w;
      return x > 0 && y > 0 && x + 1 < w && y + 1 < h && photo->cells[i - 1] && photo->cells[i + 1] &&
             photo->cells[i - w] && photo->cells[i + w];
    };
    auto paperOnly = [&paperTiles](uint32_t i) { return paperTiles.cells[i] != 0; };
    // The area is judged twice: whole, and without its tiles of paper only.
    // A box drawn round a ground holds paper that is none of it (a shaded
    // band near the margin); a ground that is itself the page's paper, as
    // dark newsprint is, looks like paper only in the tiles between lines.
    // It is a ground with ink on it when either says so.
    const uint8_t whole = judgeArea(area, inner, [](uint32_t) { return true; }, eachPixel);
    uint8_t kind = whole;
    // (Without such tiles the second judging is the first again.)
    if (kind != 0 && std::any_of(area.begin(), area.end(), paperOnly)) {
      const uint8_t marked = judgeArea(area, inner, [&](uint32_t i) { return !paperOnly(i); }, eachPixel);
      if (marked == 0 || marked == kNoTones) kind = 0;
    }
    if (kind == kNoTones) kind = 0;
    for (uint32_t i : area) photo->cells[i] = kind;
  }
  return true;
}

// Tiles of a picture that its blocks left out, beside it: those with no
// paper in them (their lightest pixel kNoPaper darker than the lightest
// tile kFarPaper round), up to kGrowReach tiles out from the picture. Each
// group of them joined across or down is judged as an area of its own,
// against that far paper, not the paper round it (which there is the
// picture's own tones), and joins the picture only when it is one: a
// shaded box or a coloured band with text on it beside a photo stays text.
// Then a picture that covers kBoxCover of its box takes the box whole when
// what else is in the box is picture too (the middle of a large, smooth
// photograph, where no tone differs from the paper round it). `lightest`
// is each tile's lightest pixel. False when memory is short.
bool growPictures(const uint8_t* grey, uint32_t width, uint32_t rows, const Grid& lightest, const Grid& paper,
                  Grid* photo) {
  const uint32_t w = photo->width, h = photo->rows;
  Grid far, out;
  if (!far.copyFrom(lightest) || !spread(&far, kFarPaper, true) || !out.resize(w, h, 255)) return false;
  Buffer<uint32_t> queue, stack, area;
  // Each pixel of tile i against the far paper.
  auto eachPixel = [&](uint32_t i, auto take) {
    const uint32_t tx = i % w, ty = i / w;
    const uint32_t p = std::max<uint32_t>(far.at(tx, ty), kDarkestPaper);
    for (uint32_t y = ty * kTile; y < std::min(rows, ty * kTile + kTile); ++y) {
      const uint8_t* row = grey + uint64_t{y} * width;
      for (uint32_t x = tx * kTile; x < std::min(width, tx * kTile + kTile); ++x)
        take(static_cast<int>(std::min<uint32_t>(255, (row[x] * 255u + p / 2) / p)));
    }
  };
  auto nearPixel = [&](uint32_t i, auto take) {
    const uint32_t tx = i % w, ty = i / w;
    const uint32_t p = std::max<uint32_t>(paper.at(tx, ty), kDarkestPaper);
    for (uint32_t y = ty * kTile; y < std::min(rows, ty * kTile + kTile); ++y) {
      const uint8_t* row = grey + uint64_t{y} * width;
      for (uint32_t x = tx * kTile; x < std::min(width, tx * kTile + kTile); ++x)
        take(static_cast<int>(std::min<uint32_t>(255, (row[x] * 255u + p / 2) / p)));
    }
  };
  auto all = [](uint32_t) { return true; };
  // Judges the tiles `area` lists, marked `mark` in `in`, as one area.
  auto isPicture = [&](const Grid& in, uint8_t mark) {
    auto inner = [&](uint32_t i) {
      const uint32_t x = i % w, y = i / w;
      return x > 0 && y > 0 && x + 1 < w && y + 1 < h && in.cells[i - 1] == mark && in.cells[i + 1] == mark &&
             in.cells[i - w] == mark && in.cells[i + w] == mark;
    };
    if (judgeArea(area, inner, all, eachPixel) != kPicture) return false;
    // A dark picture (darker than mid grey on the whole) is no shadow or
    // tint with text on it: its facets, against the paper near them, would
    // look like ink on a ground.
    uint64_t sum = 0, n = 0;
    for (uint32_t i : area) eachPixel(i, [&](int v) { sum += static_cast<uint64_t>(v), ++n; });
    return sum < n * kDarkPicture || judgeArea(area, inner, all, nearPixel) != 0;
  };
  // First the tiles that are clearly no paper, then, from the picture so
  // grown, those only a little darker than it (a picture's light grey
  // parts, a table top, a wall), judged as groups of their own, so that a
  // light group that is not a picture leaves the first as it was.
  Grid grown;
  if (!grown.resize(w, h, 0)) return false;
  for (const int noPaper : {kNoPaper, kLightNoPaper}) {
    // out: how many tiles out from a picture a tile without paper lies
    // (0 in the picture, 255 none). Breadth first, from every picture tile.
    queue.clear();
    std::fill(out.cells.begin(), out.cells.end(), uint8_t{255});
    for (uint32_t i = 0; i < photo->cells.size(); ++i)
      if (photo->cells[i] == kPicture) {
        out.cells[i] = 0;
        if (!queue.push(i)) return false;
      }
    if (queue.empty()) return true;
    for (uint64_t head = 0; head < queue.size(); ++head) {
      const uint32_t i = queue[head];
      if (out.cells[i] >= kGrowReach) continue;
      const uint32_t x = i % w, y = i / w;
      const uint32_t next[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i, y + 1 < h ? i + w : i};
      for (uint32_t n : next) {
        if (out.cells[n] != 255 || photo->cells[n] || lightest.cells[n] + noPaper >= far.cells[n]) continue;
        out.cells[n] = static_cast<uint8_t>(out.cells[i] + 1);
        if (!queue.push(n)) return false;
      }
    }
    for (uint32_t i = 0; i < out.cells.size(); ++i) grown.cells[i] = out.cells[i] != 0 && out.cells[i] != 255 ? 1 : 0;
    for (uint32_t start = 0; start < grown.cells.size(); ++start) {
      if (grown.cells[start] != 1) continue;
      area.clear();
      grown.cells[start] = 2;
      auto join = [&](uint32_t, uint32_t n) {
        if (grown.cells[n] != 1) return false;
        grown.cells[n] = 2;
        return true;
      };
      if (!walkTiles(start, w, h, &stack, join, [&area](uint32_t i) { return area.push(i); })) return false;
      if (!isPicture(grown, 2)) continue;
      for (uint32_t i : area) photo->cells[i] = kPicture;
    }
  }
  // Each picture's box.
  Grid seen, rest;
  if (!seen.resize(w, h, 0) || !rest.resize(w, h, 0)) return false;
  for (uint32_t start = 0; start < photo->cells.size(); ++start) {
    if (photo->cells[start] != kPicture || seen.cells[start]) continue;
    uint32_t x0 = start % w, x1 = x0, y0 = start / w, y1 = y0;
    uint64_t count = 0;
    seen.cells[start] = 1;
    auto join = [&](uint32_t, uint32_t n) {
      if (photo->cells[n] != kPicture || seen.cells[n]) return false;
      seen.cells[n] = 1;
      return true;
    };
    auto widen = [&](uint32_t i) {
      x0 = std::min(x0, i % w), x1 = std::max(x1, i % w), y0 = std::min(y0, i / w), y1 = std::max(y1, i / w);
      ++count;
      return true;
    };
    if (!walkTiles(start, w, h, &stack, join, widen)) return false;
    const uint64_t boxArea = uint64_t{x1 - x0 + 1} * (y1 - y0 + 1);
    if (count == boxArea || count * kBoxCover.den < boxArea * kBoxCover.num) continue;
    area.clear();
    for (uint32_t y = y0; y <= y1; ++y)
      for (uint32_t x = x0; x <= x1; ++x)
        if (!photo->at(x, y)) {
          rest.at(x, y) = 1;
          if (!area.push(y * w + x)) return false;
        }
    const bool picture = !area.empty() && isPicture(rest, 1);
    for (uint32_t i : area) {
      rest.cells[i] = 0;
      if (picture) photo->cells[i] = kPicture;
    }
  }
  return true;
}

// Each column's lowest and highest value so far, with a row's: 16 columns
// an instruction by SSE2 (every x86-64 CPU has it), which the compiler does
// not find here by itself.
void lowAndHigh(const uint8_t* row, uint32_t width, uint8_t* low, uint8_t* high) {
  uint32_t x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    __m128i* l = reinterpret_cast<__m128i*>(low + x);
    __m128i* h = reinterpret_cast<__m128i*>(high + x);
    _mm_storeu_si128(l, _mm_min_epu8(_mm_loadu_si128(l), v));
    _mm_storeu_si128(h, _mm_max_epu8(_mm_loadu_si128(h), v));
  }
#endif
  for (; x < width; ++x) {
    low[x] = row[x] < low[x] ? row[x] : low[x];
    high[x] = row[x] > high[x] ? row[x] : high[x];
  }
}

// Flat fills (a chart's bars and areas, swatches, a tinted box with
// nothing on it), found apart from pictures so that each is drawn whole:
// tiles whose pixels lie within kBand of their mean, a mid tone against
// the paper round them, joined across and down while their means differ by
// kFillStep at most, kFillTiles of them at least and their means within
// kFillRange of each other (a picture's sky changes more). A group with
// ink in the tiles it encloses is a ground with text on it, left to be
// taken for paper. The others are marked as fills of their mean level,
// with the ring of tiles round them, where the fill's edge lies: halftone
// draws the pixels of that level as one light pattern over the whole fill
// and what is darker on or beside it as ink, so a fill has no steps at
// its edges, whatever the tiles it cuts. False when memory is short.
// A page's tiles while its fills are looked for, shared by the steps below.
struct FillScan {
  const uint8_t* grey;
  uint32_t width, rows;
  const Buffer<uint8_t>& blank;
  const Grid& paper;
  Grid* photo;
  uint32_t w, h;             // tiles across and down
  Grid level;                // a candidate tile's mean against its paper
  Grid darkest, lightest;    // every tile's extremes against its paper
  Buffer<uint8_t> candidate; // per tile: flat, of a mid tone
  Buffer<uint8_t> seen;      // per tile: taken into a group
  Buffer<uint32_t> stack, group, rowFirst, rowLast, colFirst, colLast;

  // Pixel `v` of row `y` against paper `p`; a blank row is paper.
  uint8_t against(uint32_t y, uint8_t v, uint32_t p) const {
    return blank[y] ? 255 : static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255u + p / 2) / p));
  }
  uint32_t paperAt(uint32_t tx, uint32_t ty) const { return std::max<uint32_t>(paper.at(tx, ty), kDarkestPaper); }
};

// Marks the tiles that may be part of a fill: most pixels within kBand of
// the tile's mean, a mid tone against the paper. False when none is.
bool markFillCandidates(FillScan& f, const Grid& flat) {
  bool any = false;
  for (uint32_t ty = 0; ty < f.h; ++ty)
    for (uint32_t tx = 0; tx < f.w; ++tx) {
      const uint32_t n = std::min(kTile, f.width - tx * kTile) * std::min(kTile, f.rows - ty * kTile);
      if (flat.at(tx, ty) * 4 < n) continue;  // a quarter of its pixels flat mid tones at least
      const uint32_t p = f.paperAt(tx, ty);
      uint32_t sum = 0, near = 0;
      uint8_t v[kTile * kTile];
      uint32_t k = 0;
      for (uint32_t y = ty * kTile; y < std::min(f.rows, ty * kTile + kTile); ++y) {
        const uint8_t* row = f.grey + uint64_t{y} * f.width;
        for (uint32_t x = tx * kTile; x < std::min(f.width, tx * kTile + kTile); ++x, ++k) {
          v[k] = f.against(y, row[x], p);
          sum += v[k];
        }
      }
      const int mean = static_cast<int>((sum + n / 2) / n);
      for (uint32_t j = 0; j < n; ++j) near += std::abs(int{v[j]} - mean) <= kBand ? 1u : 0u;
      if (near * kFlatTile.den < n * kFlatTile.num || mean < kMidLow || mean > kMidHigh) continue;
      f.candidate[uint64_t{ty} * f.w + tx] = 1;
      f.level.at(tx, ty) = static_cast<uint8_t>(mean);
      any = true;
    }
  return any;
}

// The darkest and lightest pixel of every tile against its paper, for
// the ink a group encloses (reversed text is lighter than its ground). A
// tile has one paper, and a pixel against it rises with the pixel, so the
// tile's darkest and lightest pixels are found first and put against it
// once. A blank row is paper.
// Column by column down a tile's rows (a loop the compiler runs many
// columns at a time), then across each tile's columns at its last row.
bool findTileExtremes(FillScan& f) {
  Buffer<uint8_t> anyBlank, columnLow, columnHigh;
  if (!anyBlank.assign(f.h, 0) || !columnLow.assign(f.width, 255) || !columnHigh.assign(f.width, 0)) return false;
  uint8_t* low = columnLow.data();
  uint8_t* high = columnHigh.data();
  for (uint32_t y = 0; y < f.rows; ++y) {
    if (f.blank[y]) {
      anyBlank[y / kTile] = 1;
    } else {
      lowAndHigh(f.grey + uint64_t{y} * f.width, f.width, low, high);
    }
    if (y % kTile != kTile - 1 && y + 1 != f.rows) continue;
    uint8_t* dark = &f.darkest.at(0, y / kTile);
    uint8_t* light = &f.lightest.at(0, y / kTile);
    uint32_t x = 0;
#if defined(__SSE2__)
    // Two tiles at a time: each 8-byte half folded onto its first byte by
    // shifts of 1, 2 and 4 bytes (every x86-64 CPU has SSE2).
    static_assert(kTile == 8, "a tile is half of 16 bytes");
    for (; x + 16 <= f.width; x += 16) {
      __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + x));
      __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + x));
      for (const int bits : {8, 16, 32}) {
        l = _mm_min_epu8(l, _mm_srli_epi64(l, bits));
        h = _mm_max_epu8(h, _mm_srli_epi64(h, bits));
      }
      const uint32_t t = x / kTile;
      dark[t] = std::min(dark[t], static_cast<uint8_t>(_mm_cvtsi128_si32(l)));
      dark[t + 1] = std::min(dark[t + 1], static_cast<uint8_t>(_mm_extract_epi16(l, 4)));
      light[t] = std::max(light[t], static_cast<uint8_t>(_mm_cvtsi128_si32(h)));
      light[t + 1] = std::max(light[t + 1], static_cast<uint8_t>(_mm_extract_epi16(h, 4)));
    }
#endif
    for (; x < f.width; ++x) {
      dark[x / kTile] = std::min(dark[x / kTile], low[x]);
      light[x / kTile] = std::max(light[x / kTile], high[x]);
    }
    std::memset(low, 255, f.width);
    std::memset(high, 0, f.width);
  }
  for (uint32_t ty = 0; ty < f.h; ++ty)
    for (uint32_t tx = 0; tx < f.w; ++tx) {
      const uint32_t p = f.paperAt(tx, ty);
      const auto against = [p](uint8_t v) { return static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255u + p / 2) / p)); };
      // A tile of blank rows only keeps 255 as its darkest, which is 255 against any paper.
      f.darkest.at(tx, ty) = against(f.darkest.at(tx, ty));
      f.lightest.at(tx, ty) = anyBlank[ty] ? 255 : against(f.lightest.at(tx, ty));
    }
  return true;
}

// Collects into f.group the candidates joined to tile `start` across and
// down while their means differ by kFillStep at most. False when memory
// is short.
bool growGroup(FillScan& f, uint64_t start) {
  f.group.clear();
  f.seen[start] = 1;
  auto join = [&f](uint32_t i, uint32_t n) {
    if (!f.candidate[n] || f.seen[n] || std::abs(int{f.level.cells[n]} - int{f.level.cells[i]}) > kFillStep)
      return false;
    f.seen[n] = 1;
    return true;
  };
  return walkTiles(static_cast<uint32_t>(start), f.w, f.h, &f.stack, join,
                   [&f](uint32_t i) { return f.group.push(i); });
}

// A group's tiles' box.
struct TileBox {
  uint32_t x0, x1, y0, y1;
};

// Whether f.group is shaped and toned as a fill; if so its mean level and
// box.
bool groupIsFillShaped(const FillScan& f, int* mean, TileBox* box) {
  const Buffer<uint32_t>& group = f.group;
  if (group.size() < kFillTiles) return false;
  // Inside a picture, a flat patch is one of its shadows or its sky
  // unless it is large: a chart's bar, not a picture's dark corner.
  bool inPicture = false;
  for (uint32_t i : group) inPicture = inPicture || f.photo->cells[i] == kPicture;
  if (inPicture && group.size() < kFillTilesInPicture) return false;
  int lo = 255, hi = 0;
  uint64_t sum = 0;
  uint32_t x0 = f.w, x1 = 0, y0 = f.h, y1 = 0;
  for (uint32_t i : group) {
    lo = std::min<int>(lo, f.level.cells[i]);
    hi = std::max<int>(hi, f.level.cells[i]);
    sum += f.level.cells[i];
    x0 = std::min(x0, i % f.w), x1 = std::max(x1, i % f.w), y0 = std::min(y0, i / f.w), y1 = std::max(y1, i / f.w);
  }
  // A fill fills most of its box; a group spread thin over a wide box
  // (a diagonal, scattered patches) is none, and its box is not searched.
  const uint64_t area = uint64_t{x1 - x0 + 1} * (y1 - y0 + 1);
  if (hi - lo > kFillRange || area > kFillBoxPerTile * group.size()) return false;
  *mean = static_cast<int>((sum + group.size() / 2) / group.size());
  *box = TileBox{x0, x1, y0, y1};
  return true;
}

// Ink in the tiles the group encloses (a group on both sides across and
// down): the tiles darker or lighter than the group's mean by a stroke's
// contrast, which make it a ground with text on it.
uint32_t inkedHoles(FillScan& f, int mean, const TileBox& b) {
  for (uint32_t y = b.y0; y <= b.y1; ++y) f.rowFirst[y] = f.w, f.rowLast[y] = 0;
  for (uint32_t x = b.x0; x <= b.x1; ++x) f.colFirst[x] = f.h, f.colLast[x] = 0;
  for (uint32_t i : f.group) {
    const uint32_t x = i % f.w, y = i / f.w;
    f.rowFirst[y] = std::min(f.rowFirst[y], x), f.rowLast[y] = std::max(f.rowLast[y], x);
    f.colFirst[x] = std::min(f.colFirst[x], y), f.colLast[x] = std::max(f.colLast[x], y);
  }
  uint32_t inked = 0;
  for (uint32_t y = b.y0; y <= b.y1; ++y)
    for (uint32_t x = b.x0; x <= b.x1; ++x) {
      const uint64_t i = uint64_t{y} * f.w + x;
      if (f.seen[i] && f.candidate[i]) continue;
      const bool enclosed = f.rowFirst[y] < x && x < f.rowLast[y] && f.colFirst[x] < y && y < f.colLast[x];
      if (enclosed &&
          (f.darkest.cells[i] + kStrokeContrast < mean || f.lightest.cells[i] > mean + kStrokeContrast)) {
        ++inked;
      }
    }
  return inked;
}

// A fill's edge is sharp: the tiles round it hold its level and what
// lies beyond, little between (a pixel or two along the edge, where it
// is blurred); a flat patch of a picture shades into its neighbours.
bool edgeIsSharp(const FillScan& f, int mean) {
  uint64_t ringPixels = 0, between = 0;
  for (uint32_t i : f.group) {
    const uint32_t x = i % f.w, y = i / f.w;
    const uint32_t next[4] = {x > 0 ? i - 1 : i, x + 1 < f.w ? i + 1 : i, y > 0 ? i - f.w : i, y + 1 < f.h ? i + f.w : i};
    for (uint32_t n : next) {
      if (f.candidate[n] && f.seen[n]) continue;  // in a group: its own or another
      const uint32_t nx = n % f.w, ny = n / f.w;
      const uint32_t p = f.paperAt(nx, ny);
      for (uint32_t yy = ny * kTile; yy < std::min(f.rows, ny * kTile + kTile); ++yy) {
        const uint8_t* row = f.grey + uint64_t{yy} * f.width;
        for (uint32_t xx = nx * kTile; xx < std::min(f.width, nx * kTile + kTile); ++xx) {
          const int off = std::abs(int{f.against(yy, row[xx], p)} - mean);
          ++ringPixels;
          between += off > kBand && off <= kStrokeContrast ? 1u : 0u;
        }
      }
    }
  }
  return between * kSharpEdge.den <= ringPixels * kSharpEdge.num;
}

// Marks the group and the ring round it as a fill of its level.
void markFill(FillScan& f, int mean) {
  const uint8_t cell = fillCell(mean);
  for (uint32_t i : f.group) {
    const uint32_t x = i % f.w, y = i / f.w;
    for (uint32_t yy = y > 0 ? y - 1 : 0; yy <= std::min(f.h - 1, y + 1); ++yy)
      for (uint32_t xx = x > 0 ? x - 1 : 0; xx <= std::min(f.w - 1, x + 1); ++xx) {
        uint8_t& c = f.photo->at(xx, yy);
        if (c < kFill || (xx == x && yy == y)) c = cell;
      }
  }
}

// Flat fills (a chart's bars and areas, swatches, a tinted box with
// nothing on it), found apart from pictures so that each is drawn whole:
// tiles whose pixels lie within kBand of their mean, a mid tone against
// the paper round them, joined across and down while their means differ by
// kFillStep at most, kFillTiles of them at least and their means within
// kFillRange of each other (a picture's sky changes more). A group with
// ink in the tiles it encloses is a ground with text on it, left to be
// taken for paper. The others are marked as fills of their mean level,
// with the ring of tiles round them, where the fill's edge lies: halftone
// draws the pixels of that level as one light pattern over the whole fill
// and what is darker on or beside it as ink, so a fill has no steps at
// its edges, whatever the tiles it cuts. False when memory is short.
bool findFills(const uint8_t* grey, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank, const Grid& paper,
               const Grid& flat, Grid* photo) {
  FillScan f{grey, width, rows, blank, paper, photo, photo->width, photo->rows, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  if (!f.level.resize(f.w, f.h, 0) || !f.darkest.resize(f.w, f.h, 255) || !f.lightest.resize(f.w, f.h, 0)) return false;
  if (!f.candidate.assign(photo->cells.size(), 0)) return false;
  if (!markFillCandidates(f, flat)) return true;
  if (!findTileExtremes(f)) return false;
  if (!f.seen.assign(f.candidate.size(), 0) || !f.rowFirst.assign(f.h, 0) || !f.rowLast.assign(f.h, 0) ||
      !f.colFirst.assign(f.w, 0) || !f.colLast.assign(f.w, 0)) {
    return false;
  }
  for (uint64_t start = 0; start < f.candidate.size(); ++start) {
    if (!f.candidate[start] || f.seen[start]) continue;
    if (!growGroup(f, start)) return false;
    int mean = 0;
    TileBox box{};
    if (!groupIsFillShaped(f, &mean, &box)) continue;
    if (inkedHoles(f, mean, box) >= kInkedHoles) continue;
    if (!edgeIsSharp(f, mean)) continue;
    markFill(f, mean);
  }
  return true;
}

}  // namespace

// Marks the tiles of photo areas in `photo`.
// A block of 2 x 2 tiles is photo-like when many of its pixels are mid
// tones that differ little from their neighbours: text has mid tones only
// on the edges of its strokes, where the next pixel is far lighter or
// darker, and a faint stroke's inside sits at its ink. Blocks alone or in a
// strip (the edge of a grey box) are dropped, an area of at least 3 x 3
// blocks (6 mm) kept, and gaps up to 4 blocks inside one (a photo's flat
// sky or shadow) filled. False when memory is short.
bool findPhotos(const uint8_t* grey, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank, const Grid& lightest,
                const Grid& paper, Grid* photo) {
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
#if FINEFAX_HAVE_AVX2_CODE
  const bool avx2 = avx2Loops();
#endif
  const FlatBounds bounds{lowest.data(), highest.data(), flatMost.data()};
  for (uint32_t y0 = 0; y0 + 1 < rows; y0 += kTile) {
    const uint32_t ty = y0 / kTile;
    for (uint32_t x0 = 0; x0 < width; x0 += kTile) {
      const uint32_t p = std::max<uint32_t>(paper.at(x0 / kTile, ty), kDarkestPaper);
      const uint32_t n = std::min(kTile, width - x0);
      fillTileRow(&lowest[x0], static_cast<uint8_t>(std::min<uint32_t>(255, kMidLow * p / 255 + 1)), n);
      fillTileRow(&highest[x0], static_cast<uint8_t>((kMidHigh * p - 1) / 255), n);
      fillTileRow(&flatMost[x0], static_cast<uint8_t>(kFlatChange * p / 255), n);
    }
    std::fill(count.begin(), count.end(), uint8_t{0});
    const uint32_t y1 = std::min(rows - 1, y0 + kTile);
    for (uint32_t y = y0; y < y1; ++y) {
      if (blank[y]) continue;  // white is no mid tone
      const uint8_t* row = grey + uint64_t{y} * width;
#if FINEFAX_HAVE_AVX2_CODE
      if (avx2) {
        countFlatRowAvx2(row, row + width, width, bounds, count.data());
        continue;
      }
#endif
      countFlatRow(row, row + width, 0, width, bounds, count.data());
    }
    uint8_t* cell = &flat.at(0, ty);
    // Each count is of at most kTile rows: eight of them sum to 64 at most.
    for (uint32_t x0 = 0, t = 0; x0 < width; x0 += kTile, ++t) {
      unsigned sum = 0;
      if (x0 + kTile <= width) {
        sum = tileRowSum(&count[x0]);
      } else {
        for (uint32_t x = x0; x < width; ++x) sum += count[x];
      }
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
  if (any) {
    // A picture's edge falls anywhere in a block: the tiles beside the area
    // that are photo-like themselves join it.
    Grid grown;
    if (!grown.copyFrom(*photo) || !spread(&grown, 1, true)) return false;
    for (uint64_t i = 0; i < photo->cells.size(); ++i)
      if (grown.cells[i] && flat.cells[i] * kEdgeShare.den >= kTile * kTile * kEdgeShare.num) photo->cells[i] = 1;
    if (!classifyAreas(grey, width, rows, paper, photo) || !growPictures(grey, width, rows, lightest, paper, photo))
      return false;
  }
  return findFills(grey, width, rows, blank, paper, flat, photo);
}

bool inkBesidePhotos(const uint8_t* grey, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank,
                     const Grid& paper, const Grid& photo, bool* ink) {
  *ink = false;
  Grid near;
  if (!near.copyFrom(photo) || !spread(&near, 1, true)) return false;
  uint64_t inked = 0;
  for (uint32_t ty = 0; ty < photo.rows; ++ty)
    for (uint32_t tx = 0; tx < photo.width; ++tx) {
      if (near.at(tx, ty)) continue;
      const uint32_t p = std::max<uint32_t>(paper.at(tx, ty), kDarkestPaper);
      unsigned darkest = 255;
      for (uint32_t y = ty * kTile; y < std::min(rows, ty * kTile + kTile); ++y) {
        if (blank[y]) continue;
        const uint8_t* row = grey + uint64_t{y} * width;
        for (uint32_t x = tx * kTile; x < std::min(width, tx * kTile + kTile); ++x)
          darkest = std::min<unsigned>(darkest, row[x]);
      }
      if ((darkest * 255u + p / 2) / p + kStrokeContrast < 255u) ++inked;
    }
  *ink = inked >= kTextTiles;
  return true;
}

// Replaces the background under photo tiles, and a tile round them, by the
// paper round them: each pass gives the cells next to known ones the mean
// of those, so the paper's shade flows in from every side.
// False when memory is short.
bool fillUnderPhotos(const Grid& photo, Grid* bg) {
  if (std::find_if(photo.cells.begin(), photo.cells.end(), [](uint8_t c) { return c != 0; }) == photo.cells.end()) {
    return true;
  }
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

bool halftone(const uint8_t* norm, uint32_t width, uint32_t rows, const Grid& photo, uint8_t* out) {
  const uint64_t stride = packedStride(width);
  const uint32_t tilesAcross = photo.width;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = norm + uint64_t{y} * width;
    uint8_t* dst = out + uint64_t{y} * stride;
    const uint8_t* screen = kLineScreen[y % 2];
    const uint8_t* marked = &photo.cells[uint64_t{y / kTile} * tilesAcross];
    static_assert(kTile == 8 && kTile % kLineScreenWidth == 0, "a tile is a byte of packed pixels and whole cells");
    for (uint32_t t = 0; t < tilesAcross; ++t) {
      if (!marked[t]) continue;
      const uint32_t x0 = t * kTile;
      const uint32_t n = std::min(kTile, width - x0);
      unsigned bits = 0;
      if (marked[t] >= kFill) {
        // A fill: the pixels of its level (within kBand, and a little more
        // for the paper's shade taken again) drawn as one pattern at half
        // its darkness, lighter for a lighter fill; ink on or beside it
        // black, the paper round it white.
        const int fill = fillLevel(marked[t]);
        const unsigned light = 128u + static_cast<unsigned>(fill) / 2u;
        for (uint32_t k = 0; k < n; ++k) {
          const int v = row[x0 + k];
          const bool black = std::abs(v - fill) <= 2 * kBand ? light < screen[k % kLineScreenWidth]
                                                             : v + kStrokeContrast < fill;
          bits |= unsigned{black} << (7 - k);
        }
      } else {
        for (uint32_t k = 0; k < n; ++k) bits |= unsigned{row[x0 + k] < screen[k % kLineScreenWidth]} << (7 - k);
      }
      dst[t] = static_cast<uint8_t>(dst[t] | bits);
    }
  }
  return true;
}

}  // namespace binarize
