// A fitted fax page cleaned as a scan needs it: dark border, specks, skew
// (page_cleanup.h). Each stage reads the packed rows directly; the border
// and skew stages first reduce the page to counts of black per cell or per
// strip, so their searches run over a few thousand numbers, not pixels.
#include "image/page_cleanup.h"

#include <algorithm>
#include <cstring>

#include "image/bilevel.h"
#include "image/bit_count.h"
#include "image/buffer.h"
#include "image/simd.h"

#if FINEFAX_HAVE_AVX2_CODE
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kDpiAcross = 204;

// Rows of the page that are as long on paper as `pixels` pixels across.
uint32_t rowsFor(uint32_t pixels, uint32_t yDpi) {
  const uint32_t rows = (pixels * yDpi + kDpiAcross / 2) / kDpiAcross;
  return rows == 0 ? 1 : rows;
}

uint8_t* rowOf(const CleanPage& page, uint32_t y) { return page.bits + uint64_t{y} * packedStride(page.width); }

bool blackAt(const uint8_t* row, uint32_t x) { return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0; }

void makeWhite(uint8_t* row, uint32_t x) { row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80u >> (x & 7))); }


// Pixels before the first set bit of a byte that has one.
uint32_t leadingClear(uint8_t b) { return static_cast<uint32_t>(__builtin_clz(b)) - 24; }

// The first pixel at or after `x` and before `width` of the colour `black`
// (width when none), a whole byte at a time where the byte is all the other
// colour.
uint32_t nextOf(const uint8_t* row, uint32_t width, uint32_t x, bool black) {
  const uint8_t other = black ? 0x00 : 0xff;
  while (x < width) {
    const uint8_t b = static_cast<uint8_t>((black ? row[x >> 3] : ~row[x >> 3]) & (0xffu >> (x & 7)));
    if (b != 0) {
      const uint32_t at = (x & ~7u) + leadingClear(b);
      return at < width ? at : width;
    }
    x = (x | 7) + 1;
    // A page is mostly white: eight bytes at a time over a row's paper.
    const uint64_t others = black ? 0 : ~uint64_t{0};
    for (uint64_t word; x + 64 <= width; x += 64) {
      std::memcpy(&word, row + (x >> 3), sizeof word);
      if (word != others) break;
    }
    while (x + 8 <= width && row[x >> 3] == other) x += 8;
  }
  return width;
}

// a * b / c rounded to the nearest, halves away from zero (c > 0).
int64_t roundDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// ---- Dark border ----------------------------------------------------------

// A cell is about 2 x 2 mm: large enough that only a filled or shaded area
// is dark throughout (a bold letter is not), small enough to follow a
// border's ragged or slanting edge. Dark: more than half its pixels black,
// a scanner's black or a photographed table's dark ground however it was
// halftoned. Such an area is one ground when its cells (those inside it,
// away from its rim) are all within an eighth of its mean darkness, as one
// tone is in any halftone; a photograph's shadows are not. What lies
// beyond the area's edge is paper when a fifth or less of it is black: a
// text margin holds none, lines of text about a tenth, white text on black
// or a dark picture half or more.
constexpr uint32_t kCellPixels = 16;
constexpr uint32_t kDarkOf16 = 9;
constexpr uint32_t kGroundSpreadOf8 = 1;
constexpr uint32_t kGroundCellsOf10 = 9;
constexpr uint32_t kPaperOf5 = 1;

enum CellMark : uint8_t { kFree = 0, kArea = 1, kEdge = 2, kBeyond = 3, kDone = 4 };

struct CellGrid {
  uint32_t cols = 0, rows = 0;
  uint32_t cellRows = 0;     // page rows a cell spans
  Buffer<uint16_t> black;    // per cell
  Buffer<uint8_t> mark;      // CellMark per cell

  // The last column and row of cells take the page's remainder: a cell of
  // a row or two at the edge would be solid in any line along it.
  uint32_t x0(uint32_t c) const { return c % cols * kCellPixels; }
  uint32_t y0(uint32_t c) const { return c / cols * cellRows; }
  uint32_t x1(const CleanPage& page, uint32_t c) const {
    return c % cols + 1 < cols ? x0(c) + kCellPixels : page.width;
  }
  uint32_t y1(const CleanPage& page, uint32_t c) const { return c / cols + 1 < rows ? y0(c) + cellRows : page.rows; }
  uint32_t cellOf(uint32_t x, uint32_t y) const {
    const uint32_t cx = x / kCellPixels < cols ? x / kCellPixels : cols - 1;
    const uint32_t cy = y / cellRows < rows ? y / cellRows : rows - 1;
    return cy * cols + cx;
  }
  uint32_t area(const CleanPage& page, uint32_t c) const { return (x1(page, c) - x0(c)) * (y1(page, c) - y0(c)); }
  bool dark(const CleanPage& page, uint32_t c) const { return uint32_t{black[c]} * 16 >= kDarkOf16 * area(page, c); }
};

// Cells 8-around cell `c` (fewer at the page's edge).
template <typename F>
void aroundCell(const CellGrid& g, uint32_t c, F f) {
  const uint32_t cx = c % g.cols, cy = c / g.cols;
  for (uint32_t dy = 0; dy < 3; ++dy) {
    for (uint32_t dx = 0; dx < 3; ++dx) {
      if ((dx == 1 && dy == 1) || (cx + dx == 0) || (cy + dy == 0)) continue;
      const uint32_t nx = cx + dx - 1, ny = cy + dy - 1;
      if (nx >= g.cols || ny >= g.rows) continue;
      f(ny * g.cols + nx, dx != 1 && dy != 1);
    }
  }
}

// Makes white the black of the area's edge cells, and of the cells beyond
// them, that is joined to the area: the border's ragged or slanting rim,
// which a cell's solid rule leaves up to two cells deep, never a letter
// standing apart from it.
uint64_t clearRim(const CleanPage& page, const CellGrid& g, const Buffer<uint32_t>& edge, bool* ok) {
  Buffer<uint64_t> queue;
  uint64_t cleared = 0;
  const auto inEdge = [&](uint32_t x, uint32_t y) {
    const uint8_t m = g.mark[g.cellOf(x, y)];
    return m == kEdge || m == kBeyond;
  };
  const auto inArea = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= page.width || y >= page.rows) return false;
    return g.mark[g.cellOf(static_cast<uint32_t>(x), static_cast<uint32_t>(y))] == kArea;
  };
  const auto take = [&](uint32_t x, uint32_t y) {
    uint8_t* row = rowOf(page, y);
    if (!blackAt(row, x)) return;
    makeWhite(row, x);
    ++cleared;
    if (!queue.push(uint64_t{y} << 32 | x)) *ok = false;
  };
  // Seeds: black pixels of an edge cell beside a pixel of the area.
  for (const uint32_t c : edge) {
    for (uint32_t y = g.y0(c); y < g.y1(page, c); ++y) {
      for (uint32_t x = g.x0(c); x < g.x1(page, c); ++x) {
        if (inArea(int64_t{x} - 1, y) || inArea(int64_t{x} + 1, y) || inArea(x, int64_t{y} - 1) ||
            inArea(x, int64_t{y} + 1)) {
          take(x, y);
        }
      }
    }
  }
  while (!queue.empty() && *ok) {
    const uint64_t p = queue.back();
    queue.pop();
    const uint32_t x = static_cast<uint32_t>(p), y = static_cast<uint32_t>(p >> 32);
    if (x > 0 && inEdge(x - 1, y)) take(x - 1, y);
    if (x + 1 < page.width && inEdge(x + 1, y)) take(x + 1, y);
    if (y > 0 && inEdge(x, y - 1)) take(x, y - 1);
    if (y + 1 < page.rows && inEdge(x, y + 1)) take(x, y + 1);
  }
  return cleared;
}

// Whether the area's cells are one ground (see kDarkOf16): those inside it
// (all four neighbours in it too, or off the page), or all its cells when
// too few are inside, nearly all within an eighth of their mean darkness.
bool oneGround(const CleanPage& page, const CellGrid& g, const Buffer<uint32_t>& area) {
  const auto inside = [&](uint32_t c) {
    const uint32_t cx = c % g.cols, cy = c / g.cols;
    const auto in = [&](uint32_t n) { return g.mark[n] == kArea; };
    return (cx == 0 || in(c - 1)) && (cx + 1 == g.cols || in(c + 1)) && (cy == 0 || in(c - g.cols)) &&
           (cy + 1 == g.rows || in(c + g.cols));
  };
  uint64_t count = 0;
  for (const uint32_t a : area) count += inside(a) ? 1u : 0u;
  const bool all = count < 4;
  // Darkness in 1/256ths of a cell.
  const auto dark = [&](uint32_t c) { return uint64_t{g.black[c]} * 256 / g.area(page, c); };
  uint64_t sum = 0, n = 0;
  for (const uint32_t a : area) {
    if (!all && !inside(a)) continue;
    sum += dark(a);
    ++n;
  }
  if (n == 0) return false;
  const uint64_t mean = sum / n;
  uint64_t near = 0;
  for (const uint32_t a : area) {
    if (!all && !inside(a)) continue;
    const uint64_t d = dark(a);
    near += (d > mean ? d - mean : mean - d) * 8 <= kGroundSpreadOf8 * 256 ? 1u : 0u;
  }
  return near * 10 >= kGroundCellsOf10 * n;
}

// Whether an area runs as a border does: from a corner of the page and
// along a third of one of its sides at least (the paper lies crooked or
// short on the glass, the table shows all round a photographed sheet). A
// black mark, a bar or a block printed near an edge reaches no corner, or
// runs along only a little of its side.
bool followsPaperEdge(const CellGrid& g, const Buffer<uint32_t>& area) {
  uint32_t top = 0, bottom = 0, left = 0, right = 0;
  bool corner = false;
  for (const uint32_t a : area) {
    const uint32_t cx = a % g.cols, cy = a / g.cols;
    const bool atSide = cx == 0 || cx + 1 == g.cols;
    const bool atEnd = cy == 0 || cy + 1 == g.rows;
    corner = corner || (atSide && atEnd);
    top += cy == 0 ? 1u : 0u;
    bottom += cy + 1 == g.rows ? 1u : 0u;
    left += cx == 0 ? 1u : 0u;
    right += cx + 1 == g.cols ? 1u : 0u;
  }
  const bool along = uint64_t{top > bottom ? top : bottom} * 3 >= g.cols ||
                     uint64_t{left > right ? left : right} * 3 >= g.rows;
  return corner && along;
}

// Whether the area encloses shapes of paper: two or more pieces of cells
// that are not dark, each walled in by the area alone and no larger than a
// large letter (kShapeCells). White text on a black banner, a logo in
// reverse, leave such holes in it; a scanner's border or a table round a
// photographed sheet has none, and the sheet it surrounds is far larger.
// (A thin stroke that leaves its cells dark is judged by oneGround.)
constexpr uint64_t kShapeCells = 400;  // some 4 x 4 cm
constexpr uint64_t kLeastShapes = 2;   // a single pocket may be a ragged edge's

bool enclosesShapes(const CellGrid& g) {
  const uint64_t cells = uint64_t{g.cols} * g.rows;
  Buffer<uint8_t> seen;
  Buffer<uint32_t> piece;
  // Short of memory, the area is taken to hold shapes: kept, not cleared.
  if (!seen.assign(cells, 0)) return true;
  uint64_t shapes = 0;
  for (uint32_t start = 0; start < cells; ++start) {
    if (seen[start] || g.mark[start] == kArea) continue;
    // The piece of cells outside the area joined to `start`, 8 around (the
    // area is joined side by side, so only its sides wall a piece in).
    piece.clear();
    if (!piece.push(start)) return true;
    seen[start] = 1;
    bool atPageEdge = false;
    for (uint64_t i = 0; i < piece.size(); ++i) {
      const uint32_t c = piece[i], cx = c % g.cols, cy = c / g.cols;
      atPageEdge = atPageEdge || cx == 0 || cy == 0 || cx + 1 == g.cols || cy + 1 == g.rows;
      bool ok = true;
      aroundCell(g, c, [&](uint32_t n, bool) {
        if (seen[n] || g.mark[n] == kArea) return;
        seen[n] = 1;
        ok = ok && piece.push(n);
      });
      if (!ok) return true;
    }
    if (!atPageEdge && piece.size() <= kShapeCells && ++shapes >= kLeastShapes) return true;
  }
  return false;
}

}  // namespace

uint64_t clearDarkBorder(const CleanPage& page) {
  if (page.width == 0 || page.rows == 0) return 0;
  CellGrid g;
  g.cellRows = rowsFor(kCellPixels, page.yDpi);
  g.cols = page.width / kCellPixels > 0 ? page.width / kCellPixels : 1;
  g.rows = page.rows / g.cellRows > 0 ? page.rows / g.cellRows : 1;
  const uint64_t cells = uint64_t{g.cols} * g.rows;
  if (!g.black.assign(cells, 0) || !g.mark.assign(cells, kFree)) return 0;
  const uint64_t stride = packedStride(page.width);
  for (uint32_t y = 0; y < page.rows; ++y) {
    const uint8_t* row = rowOf(page, y);
    uint16_t* counts = g.black.data() + g.cellOf(0, y);
    const auto add = [&](uint64_t i) {
      const uint64_t c = i / 2 < g.cols ? i / 2 : g.cols - 1;
      counts[c] = static_cast<uint16_t>(counts[c] + byteBits(row[i]));
    };
    // Eight bytes at a time, paper passed: it adds nothing.
    uint64_t i = 0;
    for (uint64_t word; i + 8 <= stride; i += 8) {
      std::memcpy(&word, row + i, sizeof word);
      if (word == 0) continue;
      for (uint64_t k = i; k < i + 8; ++k) add(k);
    }
    for (; i < stride; ++i) add(i);
  }

  Buffer<uint32_t> area, edge, beyond;
  uint64_t cleared = 0;
  for (uint32_t c = 0; c < cells; ++c) {
    const uint32_t cx = c % g.cols, cy = c / g.cols;
    const bool atEdge = cx == 0 || cy == 0 || cx + 1 == g.cols || cy + 1 == g.rows;
    if (!atEdge || g.mark[c] != kFree || !g.dark(page, c)) continue;
    // The solid area joined to this cell (side by side).
    area.clear();
    if (!area.push(c)) return cleared;
    g.mark[c] = kArea;
    for (uint64_t i = 0; i < area.size(); ++i) {
      const uint32_t a = area[i];
      bool ok = true;
      aroundCell(g, a, [&](uint32_t n, bool diagonal) {
        if (diagonal || g.mark[n] != kFree || !g.dark(page, n)) return;
        g.mark[n] = kArea;
        ok = ok && area.push(n);
      });
      if (!ok) return cleared;
    }
    // Its rim, and what lies beyond the rim.
    edge.clear();
    beyond.clear();
    bool ok = true;
    for (const uint32_t a : area) {
      aroundCell(g, a, [&](uint32_t n, bool) {
        if (g.mark[n] != kFree) return;
        g.mark[n] = kEdge;
        ok = ok && edge.push(n);
      });
    }
    uint64_t beyondBlack = 0, beyondArea = 0;
    for (const uint32_t e : edge) {
      aroundCell(g, e, [&](uint32_t n, bool) {
        if (g.mark[n] != kFree) return;
        g.mark[n] = kBeyond;
        beyondBlack += g.black[n];
        beyondArea += g.area(page, n);
        ok = ok && beyond.push(n);
      });
    }
    // A page mostly dark is a dark page, not paper in a surround; an area
    // with nothing beyond it is the page itself.
    const bool paperBeyond = beyondArea > 0 && beyondBlack * 5 <= kPaperOf5 * beyondArea;
    if (ok && paperBeyond && area.size() * 2 <= cells && followsPaperEdge(g, area) &&
        oneGround(page, g, area) && !enclosesShapes(g)) {
      for (const uint32_t a : area) {
        for (uint32_t y = g.y0(a); y < g.y1(page, a); ++y) {
          uint8_t* row = rowOf(page, y);
          for (uint32_t x = g.x0(a); x < g.x1(page, a); ++x) {
            if (blackAt(row, x)) {
              makeWhite(row, x);
              ++cleared;
            }
          }
        }
      }
      cleared += clearRim(page, g, edge, &ok);
    }
    for (const uint32_t a : area) g.mark[a] = kDone;
    for (const uint32_t e : edge) g.mark[e] = kFree;
    for (const uint32_t b : beyond) g.mark[b] = kFree;
    if (!ok) return cleared;
  }
  return cleared;
}

// ---- Specks ---------------------------------------------------------------

namespace {

// A stroke of text at 204 dpi is 1 to 4 pixels across (0.1 to 0.5 mm), and
// its width is the page's most common horizontal run of black. A speck is
// clear of other black by 8 pixels (1 mm) around: an i's dot stands a stroke
// or two above its stem, a full stop as near its letter, text lines and
// dotted leaders closer than that.
constexpr uint32_t kLongestStroke = 4;
constexpr uint32_t kSpeckClearance = 8;
constexpr uint64_t kSpecksOfInk = 16;  // specks at most one part in 16 of the ink
constexpr uint64_t kPatternCells = 2;

uint32_t strokeWidth(const CleanPage& page) {
  uint64_t runs[kLongestStroke + 2] = {};
  for (uint32_t y = 0; y < page.rows; ++y) {
    const uint8_t* row = rowOf(page, y);
    for (uint32_t x = nextOf(row, page.width, 0, true); x < page.width;) {
      const uint32_t end = nextOf(row, page.width, x, false);
      ++runs[end - x <= kLongestStroke ? end - x : kLongestStroke + 1];
      x = nextOf(row, page.width, end, true);
    }
  }
  uint32_t best = 1;
  for (uint32_t w = 2; w <= kLongestStroke; ++w) {
    if (runs[w] > runs[best]) best = w;
  }
  return best;
}

struct Speck {
  uint32_t x[kLongestStroke * kLongestStroke + 1];
  uint32_t y[kLongestStroke * kLongestStroke + 1];
  uint32_t n = 0;
};

// The piece of black (8-connected) holding (x, y), when it fits in a box of
// `across` x `down`; false once it does not.
bool smallPiece(const CleanPage& page, uint32_t x, uint32_t y, uint32_t across, uint32_t down, Speck* s) {
  uint32_t left = x, right = x, top = y, bottom = y;
  s->n = 0;
  s->x[s->n] = x;
  s->y[s->n++] = y;
  for (uint32_t i = 0; i < s->n; ++i) {
    for (uint32_t dy = 0; dy < 3; ++dy) {
      for (uint32_t dx = 0; dx < 3; ++dx) {
        if (s->x[i] + dx == 0 || s->y[i] + dy == 0) continue;
        const uint32_t nx = s->x[i] + dx - 1, ny = s->y[i] + dy - 1;
        if (nx >= page.width || ny >= page.rows || !blackAt(rowOf(page, ny), nx)) continue;
        bool seen = false;
        for (uint32_t j = 0; j < s->n && !seen; ++j) seen = s->x[j] == nx && s->y[j] == ny;
        if (seen) continue;
        left = nx < left ? nx : left;
        right = nx > right ? nx : right;
        top = ny < top ? ny : top;
        bottom = ny > bottom ? ny : bottom;
        if (right - left >= across || bottom - top >= down) return false;
        s->x[s->n] = nx;
        s->y[s->n++] = ny;
      }
    }
  }
  return true;
}

// No black in row y - 1 touching the run [x, end) of row y.
bool nothingAbove(const CleanPage& page, uint32_t x, uint32_t end, uint32_t y) {
  if (y == 0) return true;
  const uint8_t* above = rowOf(page, y - 1);
  const uint32_t from = x > 0 ? x - 1 : 0, to = end < page.width ? end : page.width - 1;
  for (uint32_t i = from; i <= to; ++i) {
    if (blackAt(above, i)) return false;
  }
  return true;
}

// The box round a piece: its outermost columns and rows.
struct SpeckBox {
  uint32_t left, right, top, bottom;
};

SpeckBox boxOf(const Speck& s) {
  SpeckBox b = {s.x[0], s.x[0], s.y[0], s.y[0]};
  for (uint32_t i = 1; i < s.n; ++i) {
    b.left = s.x[i] < b.left ? s.x[i] : b.left;
    b.right = s.x[i] > b.right ? s.x[i] : b.right;
    b.top = s.y[i] < b.top ? s.y[i] : b.top;
    b.bottom = s.y[i] > b.bottom ? s.y[i] : b.bottom;
  }
  return b;
}

// Whether the piece spans fewer than `across` columns and `down` rows.
bool fitsBox(const Speck& s, uint32_t across, uint32_t down) {
  const SpeckBox b = boxOf(s);
  return b.right - b.left < across && b.bottom - b.top < down;
}

// Whether the piece's seed (its first pixel) comes first in the page's
// order, top row first, left to right.
bool firstOfPiece(const Speck& s) {
  for (uint32_t i = 1; i < s.n; ++i) {
    if (s.y[i] < s.y[0] || (s.y[i] == s.y[0] && s.x[i] < s.x[0])) return false;
  }
  return true;
}

// True when the only black within the clearance around the piece is its own.
bool standsAlone(const CleanPage& page, const Speck& s, uint32_t clearRows) {
  const auto [left, right, top, bottom] = boxOf(s);
  const uint32_t x0 = left > kSpeckClearance ? left - kSpeckClearance : 0;
  const uint32_t x1 = right + kSpeckClearance < page.width ? right + kSpeckClearance : page.width - 1;
  const uint32_t y0 = top > clearRows ? top - clearRows : 0;
  const uint32_t y1 = bottom + clearRows < page.rows ? bottom + clearRows : page.rows - 1;
  uint32_t black = 0;
  for (uint32_t y = y0; y <= y1; ++y) {
    const uint8_t* row = rowOf(page, y);
    uint32_t x = x0;
    while (x <= x1) {
      // Whole bytes at once where the window covers them.
      if ((x & 7) == 0 && x + 7 <= x1) {
        black += byteBits(row[x >> 3]);
        x += 8;
      } else {
        black += blackAt(row, x) ? 1u : 0u;
        ++x;
      }
    }
    if (black > s.n) return false;
  }
  return black == s.n;
}

}  // namespace

uint64_t removeSpecks(const CleanPage& page) {
  if (page.width == 0 || page.rows == 0) return 0;
  const uint32_t across = strokeWidth(page);
  const uint32_t down = rowsFor(across, page.yDpi) < kLongestStroke ? rowsFor(across, page.yDpi) : kLongestStroke;
  const uint32_t clearRows = rowsFor(kSpeckClearance, page.yDpi);
  // Found first, removed only when they are a small part of the page's
  // ink: a page whose only black is a few dots holds them as its content.
  // (Whether a piece stands alone does not depend on the others removed:
  // one near it would make it not alone, and it them.)
  //
  // A piece with another small piece (a dot up to the longest stroke)
  // within about 2 mm (kPatternCells cells of the clearance's size each
  // way) is one dot of a pattern, kept: a stipple, a dotted line on a form,
  // a screen of dots whose pitch passes the clearance, whatever size each
  // dot came out when scaled. Dust falls one speck here and there.
  const uint32_t dotRows = rowsFor(kLongestStroke, page.yDpi) < kLongestStroke ? rowsFor(kLongestStroke, page.yDpi)
                                                                             : kLongestStroke;
  const uint32_t cellRows = clearRows;
  const uint64_t cols = page.width / kSpeckClearance + 1, cellLines = page.rows / cellRows + 1;
  Buffer<uint8_t> specksIn;  // small pieces per cell, by their first pixel
  if (!specksIn.assign(cols * cellLines, 0)) return 0;
  const auto cellOf = [&](const Speck& piece) {
    return uint64_t{piece.y[0] / cellRows} * cols + piece.x[0] / kSpeckClearance;
  };
  const auto inPattern = [&](const Speck& piece) {
    const uint64_t cx = piece.x[0] / kSpeckClearance, cy = piece.y[0] / cellRows;
    uint32_t near = 0;
    for (uint64_t y = cy > kPatternCells ? cy - kPatternCells : 0; y <= cy + kPatternCells && y < cellLines; ++y)
      for (uint64_t x = cx > kPatternCells ? cx - kPatternCells : 0; x <= cx + kPatternCells && x < cols; ++x)
        near += specksIn[y * cols + x];
    return near > 1;  // itself and another dot
  };
  uint64_t removed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t found = 0, foundPixels = 0, ink = 0;
    Speck s;
    for (uint32_t y = 0; y < page.rows; ++y) {
      uint8_t* row = rowOf(page, y);
      for (uint32_t x = nextOf(row, page.width, 0, true); x < page.width;) {
        // A run wider than a stroke is no speck: passed whole. A piece is
        // judged once, from its first pixel (its top row's leftmost): a
        // run with black touching it from the row above is not its top.
        const uint32_t end = nextOf(row, page.width, x, false);
        ink += end - x;
        // The piece in a box of the longest stroke: a dot of a pattern when
        // small, a speck when within the page's stroke and alone.
        if (end - x <= kLongestStroke && nothingAbove(page, x, end, y) &&
            smallPiece(page, x, y, kLongestStroke, dotRows, &s) && firstOfPiece(s)) {
          if (pass == 0) {
            uint8_t& n = specksIn[cellOf(s)];
            n = n < 255 ? static_cast<uint8_t>(n + 1) : n;
          }
        } else {
          s.n = 0;
        }
        if (s.n > 0 && end - x <= across && fitsBox(s, across, down) && standsAlone(page, s, clearRows)) {
          if (pass == 0) {
            ++found;
            foundPixels += s.n;
          } else if (!inPattern(s)) {
            ++found;
            for (uint32_t j = 0; j < s.n; ++j) makeWhite(rowOf(page, s.y[j]), s.x[j]);
          }
        }
        x = nextOf(row, page.width, end, true);
      }
    }
    if (pass == 1) {
      removed = found;
    } else if (found == 0 || foundPixels * kSpecksOfInk > ink) {
      return 0;
    }
  }
  return removed;
}

// ---- Skew -----------------------------------------------------------------

namespace {

// Angles in hundredths of a degree, as radians in units of 2^-30: pi / 18000
// is 187,403.6 of them. Within 6 degrees the series below are exact to a
// few parts in a million, far below a pixel across a page.
constexpr int64_t kRadianUnit = int64_t{1} << 30;
constexpr int64_t kPerHundredth = 187404;

int64_t radiansOf(int32_t hundredths) { return int64_t{hundredths} * kPerHundredth; }
int64_t cube(int64_t t) { return (t * t / kRadianUnit) * t / kRadianUnit; }
int64_t tangentOf(int64_t t) { return t + cube(t) / 3; }

// Black per strip of 32 columns (4 bytes), strip by strip, row by row: the
// line profile at any angle is these counts added with each strip moved up
// or down by where a line at that angle crosses it.
constexpr uint32_t kStripPixels = 32;

struct Strips {
  uint32_t count = 0;
  uint32_t rows = 0;
  Buffer<uint8_t> black;   // strip * rows + row
  bool narrow = false;        // the page under 65,536 pixels: profile16 holds the sums
  Buffer<uint16_t> profile16;
  Buffer<uint32_t> profile;
  int64_t reach = 0;       // the farthest a strip moves, in rows, at kMaxSkew
};

// Where a line leaning `hundredths` crosses strip k, in rows from where it
// crosses the page's centre.
int64_t stripShift(const CleanPage& page, uint32_t k, int64_t tangent) {
  const int64_t centre2 = int64_t{k} * 2 * kStripPixels + kStripPixels - page.width;  // twice, in pixels
  return roundDiv(centre2 * tangent / 2 * page.yDpi, kDpiAcross * kRadianUnit);
}

// One strip's counts added into the profile from where it crosses: the
// skew search's one loop over every row, run some 150 times a page. The
// profile's rows are a page row's black at most, so 16 bits hold them on
// any page narrower than 65,536 pixels (every fax page), and a vector adds
// twice as many rows as at 32.
template <typename Count>
void addStrip(Count* __restrict into, const uint8_t* __restrict from, uint32_t rows) {
  for (uint32_t y = 0; y < rows; ++y) into[y] = static_cast<Count>(into[y] + from[y]);
}

#if FINEFAX_HAVE_AVX2_CODE
// addStrip on 16-bit counts, 32 rows at a time; the same sums.
__attribute__((target("avx2"))) void addStripAvx2(uint16_t* __restrict into, const uint8_t* __restrict from,
                                                   uint32_t rows) {
  uint32_t y = 0;
  for (; y + 32 <= rows; y += 32) {
    __m256i* low = reinterpret_cast<__m256i*>(into + y);
    __m256i* high = reinterpret_cast<__m256i*>(into + y + 16);
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + y)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + y + 16)));
    _mm256_storeu_si256(low, _mm256_add_epi16(_mm256_loadu_si256(low), a));
    _mm256_storeu_si256(high, _mm256_add_epi16(_mm256_loadu_si256(high), b));
  }
  addStrip(into + y, from + y, rows - y);
}
#endif

// The strips' counts added along lines leaning `hundredths`, into
// `profile`'s `length` rows.
template <typename Count>
void addStrips(const CleanPage& page, const Strips& st, int64_t tangent, uint32_t firstStrip, uint32_t endStrip,
               Count* profile) {
#if FINEFAX_HAVE_AVX2_CODE
  const bool avx2 = sizeof(Count) == 2 && avx2Loops();
#endif
  for (uint32_t k = firstStrip; k < endStrip; ++k) {
    // A line crossing row y of this strip is at row y - shift at the centre.
    Count* into = profile + (st.reach - stripShift(page, k, tangent));
    const uint8_t* from = st.black.data() + uint64_t{k} * st.rows;
#if FINEFAX_HAVE_AVX2_CODE
    if (avx2) {
      addStripAvx2(reinterpret_cast<uint16_t*>(into), from, st.rows);
      continue;
    }
#endif
    addStrip(into, from, st.rows);
  }
}

// The sum of squared differences between neighbouring rows of a profile.
template <typename Count>
uint64_t steepness(const Count* profile, uint64_t length) {
  uint64_t sum = 0;
  for (uint64_t i = 1; i < length; ++i) {
    const int64_t d = int64_t{profile[i]} - int64_t{profile[i - 1]};
    sum += static_cast<uint64_t>(d * d);
  }
  return sum;
}

// The sharpness of the row profile along lines leaning `hundredths`: the
// sum of squared differences between neighbouring rows, which grows as
// whole lines of text fall into the same rows and the gaps between them
// into others.
uint64_t sharpness(const CleanPage& page, Strips* st, int32_t hundredths, uint32_t firstStrip, uint32_t endStrip) {
  const int64_t tangent = tangentOf(radiansOf(hundredths));
  const uint64_t length = uint64_t{st->rows} + 2 * static_cast<uint64_t>(st->reach) + 1;
  if (st->narrow) {
    uint16_t* profile = st->profile16.data();
    std::memset(profile, 0, static_cast<size_t>(length) * sizeof(uint16_t));
    addStrips(page, *st, tangent, firstStrip, endStrip, profile);
    return steepness(profile, length);
  }
  uint32_t* profile = st->profile.data();
  std::memset(profile, 0, static_cast<size_t>(length) * sizeof(uint32_t));
  addStrips(page, *st, tangent, firstStrip, endStrip, profile);
  return steepness(profile, length);
}

// The page counted into strips, with room for a profile: false when it is
// too small to measure or memory is short. *inked: the page's black.
bool countStrips(const CleanPage& page, Strips* out, uint64_t* inked) {
  if (page.width < kStripPixels * 4 || page.rows < 16) return false;
  Strips& st = *out;
  st.count = (page.width + kStripPixels - 1) / kStripPixels;
  st.rows = page.rows;
  int64_t reach = 0;
  for (uint32_t k = 0; k < st.count; ++k) {
    const int64_t s = stripShift(page, k, tangentOf(radiansOf(kMaxSkew)));
    reach = s > reach ? s : (-s > reach ? -s : reach);
  }
  st.reach = reach;
  const uint64_t length = uint64_t{st.rows} + 2 * static_cast<uint64_t>(reach) + 1;
  st.narrow = page.width < 65536;
  if (!st.black.assign(uint64_t{st.count} * st.rows, 0) ||
      !(st.narrow ? st.profile16.assign(length, 0) : st.profile.assign(length, 0))) {
    return false;
  }
  const uint64_t stride = packedStride(page.width);
  *inked = 0;
  for (uint32_t y = 0; y < page.rows; ++y) {
    const uint8_t* row = rowOf(page, y);
    for (uint64_t i = 0; i < stride; ++i) {
      // Paper passed eight bytes at a time.
      for (uint64_t word; i + 8 <= stride; i += 8) {
        std::memcpy(&word, row + i, sizeof word);
        if (word != 0) break;
      }
      if (i == stride) break;
      if (row[i] == 0) continue;
      const uint64_t k = i / (kStripPixels / 8);
      st.black[k * st.rows + y] = static_cast<uint8_t>(st.black[k * st.rows + y] + byteBits(row[i]));
      *inked += byteBits(row[i]);
    }
  }
  return true;
}

}  // namespace

uint64_t skewSharpness(const CleanPage& page, int32_t hundredths) {
  Strips st;
  uint64_t inked = 0;
  if (hundredths < -kMaxSkew || hundredths > kMaxSkew || !countStrips(page, &st, &inked)) return 0;
  return sharpness(page, &st, hundredths, 0, st.count);
}

// Of two angles as sharp, a nearer `to` than b: a half's lean among angles
// that tie on its shorter profile is the one that agrees most with the
// page's, whichever way the page leans (the first of them, the lowest,
// would judge pages leaning up to the right uneven more often than the
// same pages leaning down).
namespace {
bool nearer(int32_t a, int32_t b, int32_t to) { return (a > to ? a - to : to - a) < (b > to ? b - to : to - b); }
}  // namespace

bool measureSkew(const CleanPage& page, int32_t* skew, bool* uneven) {
  Strips st;
  uint64_t inked = 0;
  if (!countStrips(page, &st, &inked)) return false;
  // Too little ink for lines to stand out: a blank page, a page of a word.
  if (inked < uint64_t{page.width} * 4) return false;

  // Every quarter degree, then a twentieth around the best, then a
  // hundredth around that (the shears move a pixel at about 0.03 degrees).
  constexpr int32_t kSteps[3] = {25, 5, 1};
  constexpr int32_t kHalfReach = 100;
  // A half of 8 strips (256 pixels, 1.25 inches) and more is measured alone.
  constexpr uint32_t kSlantStrips = 8;
  constexpr uint32_t kCoarse = 2 * kMaxSkew / kSteps[0] + 1;
  uint64_t coarse[kCoarse];
  int32_t best = 0;
  uint64_t bestScore = 0, least = UINT64_MAX;
  for (uint32_t i = 0; i < kCoarse; ++i) {
    const int32_t a = -kMaxSkew + static_cast<int32_t>(i) * kSteps[0];
    const uint64_t score = sharpness(page, &st, a, 0, st.count);
    coarse[i] = score;
    if (score > bestScore) {
      bestScore = score;
      best = a;
    }
    least = score < least ? score : least;
  }
  // Lines stand out only when the profile along them is much sharper than
  // across them at the worst angle: a page of pictures or of lines going
  // every way has a flat sweep. At the end of the range the lines, if any,
  // lean further than scans do.
  constexpr uint64_t kStandOutOf4 = 6;  // best at least 1.5 times the least
  if (bestScore * 4 < least * kStandOutOf4 || best == -kMaxSkew || best == kMaxSkew) return false;
  // Angles a twentieth of a degree apart can give the same sharpness where
  // a page is narrow (a label, a column a few words wide, a strip of a few
  // lines): its strips all cross the same rows at each. A run of up to
  // three such angles is still a lean known to a tenth of a degree; a
  // longer one is not, and the angle kept from it (the coarse one, when
  // no finer angle is sharper) would be a guess that can turn level lines
  // by degrees: such a page has no lean found; so is one where an angle
  // further off is as sharp. (A hundredth apart, the last pass, angles tie
  // on any page: that step is below a row across it.)
  for (int32_t pass = 1; pass < 3; ++pass) {
    const int32_t centre = best;
    int32_t tieLow = centre, tieHigh = centre;  // the angles as sharp as the best
    for (int32_t a = centre - kSteps[pass - 1] + kSteps[pass]; a < centre + kSteps[pass - 1]; a += kSteps[pass]) {
      if (a == centre || a < -kMaxSkew || a > kMaxSkew) continue;
      const uint64_t score = sharpness(page, &st, a, 0, st.count);
      if (score > bestScore) {
        bestScore = score;
        best = a;
        tieLow = tieHigh = a;
      } else if (score == bestScore) {
        tieLow = a < tieLow ? a : tieLow;
        tieHigh = a > tieHigh ? a : tieHigh;
      }
    }
    if (pass > 1) continue;
    // A run at the window's edge may go on past it.
    const int32_t edge = kSteps[0] - kSteps[1];
    while (tieLow == centre - edge && tieLow - kSteps[1] >= -kMaxSkew &&
           sharpness(page, &st, tieLow - kSteps[1], 0, st.count) == bestScore) {
      tieLow -= kSteps[1];
    }
    while (tieHigh == centre + edge && tieHigh + kSteps[1] <= kMaxSkew &&
           sharpness(page, &st, tieHigh + kSteps[1], 0, st.count) == bestScore) {
      tieHigh += kSteps[1];
    }
    if (tieHigh - tieLow > 2 * kSteps[1]) return false;
    // So is an angle as sharp a quarter of a degree or more away.
    for (uint32_t i = 0; i < kCoarse; ++i) {
      const int32_t a = -kMaxSkew + static_cast<int32_t>(i) * kSteps[0];
      if ((a < tieLow - kSteps[0] || a > tieHigh + kSteps[0]) && coarse[i] == bestScore) return false;
    }
  }
  // One lean for the whole page: each half's lines lean as the page's do.
  // Columns set at different angles, or a sheet bent as it was scanned,
  // have no one angle that levels them, and turning by the mean tilts the
  // lines that stood level.
  int32_t halves[2] = {best, best};
  bool slant = false, against = false;
  for (uint32_t h = 0; h < 2; ++h) {
    const uint32_t first = h == 0 ? 0 : st.count / 2, end = h == 0 ? st.count / 2 : st.count;
    uint64_t top = 0;
    for (int32_t a = best - kHalfReach; a <= best + kHalfReach; a += kSteps[1]) {
      if (a < -kMaxSkew || a > kMaxSkew) continue;
      const uint64_t score = sharpness(page, &st, a, first, end);
      if (score > top || (score == top && nearer(a, halves[h], best))) {
        top = score;
        halves[h] = a;
      }
    }
    // The lines of two columns set a line apart line up along a slant too
    // (one column's line k with the other's k + 1): summed over the whole
    // page that slant can outscore the true lean, degrees off it, where
    // each half alone is sharpest at the true one. So each half is also
    // swept over the whole range, where it is wide enough to measure
    // alone, and a half sharpest far from the page's angle has no one lean
    // with it either.
    if (end - first < kSlantStrips) continue;
    uint64_t wide = 0;
    int32_t atWide = best;
    for (int32_t a = -kMaxSkew; a <= kMaxSkew; a += kSteps[0]) {
      const uint64_t score = sharpness(page, &st, a, first, end);
      if (score > wide || (score == wide && nearer(a, atWide, best))) {
        wide = score;
        atWide = a;
      }
    }
    slant = slant || atWide - best > kSteps[0] * 2 || best - atWide > kSteps[0] * 2;
    // A half whose lines lean the other way may lie beyond the sweep about
    // the page's angle, which then finds it some angle on the page's side.
    against = against || (best > 0 ? atWide < -kLevelFrom : atWide > kLevelFrom);
  }
  if (uneven != nullptr) {
    const int32_t apart = halves[0] > halves[1] ? halves[0] - halves[1] : halves[1] - halves[0];
    // Rows twice as tall measure half as finely.
    *uneven = slant || apart > kHalvesApart * 196 / static_cast<int32_t>(page.yDpi);
    // Still one turn for the page where it levels each half: a book page
    // curled towards its spine leans more on one side than on the other,
    // the same way. An angle outside both halves' (the slant of columns
    // set a line apart), one that leaves a half much of its lean (a column
    // that stood level, two leaning 1 and 2 degrees), or a half leaning
    // the other way is no such turn.
    const auto cutToAThird = [best](int32_t a) {
      const int32_t left = a > best ? a - best : best - a;
      return (a > 0) == (best > 0) && left * kUnevenLeft <= (a < 0 ? -a : a);
    };
    const int32_t low = std::min(halves[0], halves[1]), high = std::max(halves[0], halves[1]);
    const int32_t near = kHalvesApart * 196 / static_cast<int32_t>(page.yDpi);
    if (*uneven && !against && best >= low - near && best <= high + near && cutToAThird(halves[0]) &&
        cutToAThird(halves[1])) {
      *uneven = false;
    }
  }
  *skew = best;
  return true;
}

// ---- Levelling ------------------------------------------------------------

namespace {

// Where a shear moves each row (or column) i of n, in whole pixels: the
// exact shift t(i) is a straight line through 0 at the middle, and each
// whole shift differs from it by less than one, so the step from k to k + 1
// may fall anywhere while t(i) lies between k and k + 1. It is put where
// `cost` is least there (a row between text lines, a column between
// letters), the middle of the stretch when all cost alike: a step through
// a letter moves half of it against the other. `perIndex` is t's change
// from one index to the next, in units of 2^-30 pixels (at most one pixel).
void chooseShifts(uint32_t n, int64_t perIndex, const uint32_t* cost, int32_t* shift) {
  const int64_t sign = perIndex < 0 ? -1 : 1;
  const int64_t slope = perIndex * sign;
  // t(i) * sign, in units of 2^-30.
  const auto exact = [&](uint32_t i) { return (int64_t{i} * 2 + 1 - int64_t{n}) * slope / 2; };
  const auto floorUnits = [](int64_t v) { return v >= 0 ? v / kRadianUnit : -((-v + kRadianUnit - 1) / kRadianUnit); };
  int64_t k = floorUnits(exact(0) + kRadianUnit / 2);  // the first shift, rounded
  uint32_t i = 0;
  while (i < n) {
    // The stretch in which the step to k + 1 may fall: t above k, below k + 1.
    uint32_t from = i;
    while (from < n && exact(from) <= k * kRadianUnit) shift[from++] = static_cast<int32_t>(k * sign);
    uint32_t to = from;
    while (to < n && exact(to) < (k + 1) * kRadianUnit) ++to;
    if (to >= n) {
      for (uint32_t j = from; j < n; ++j) shift[j] = static_cast<int32_t>(k * sign);
      return;
    }
    // The step: at the least cost, nearest where t passes k + 1/2.
    uint32_t best = from;
    int64_t bestMiss = INT64_MAX;
    for (uint32_t j = from; j <= to; ++j) {
      int64_t miss = exact(j) - (k * kRadianUnit + kRadianUnit / 2);
      miss = miss < 0 ? -miss : miss;
      if (j == from || cost[j] < cost[best] || (cost[j] == cost[best] && miss < bestMiss)) {
        best = j;
        bestMiss = miss;
      }
    }
    for (uint32_t j = from; j < best; ++j) shift[j] = static_cast<int32_t>(k * sign);
    i = best;
    ++k;
  }
}

uint8_t lastByteMask(uint32_t width) { return static_cast<uint8_t>(width % 8 == 0 ? 0xffu : 0xff00u >> (width % 8)); }

// Eight pixels of `row` (width pixels, padding 0) from pixel `pos` on,
// white where they fall outside it.
uint8_t eightAt(const uint8_t* row, uint32_t width, int64_t pos) {
  const int64_t stride = static_cast<int64_t>(packedStride(width));
  const int64_t b = pos >= 0 ? pos / 8 : -((-pos + 7) / 8);
  const int64_t r = pos - b * 8;
  const uint32_t hi = b >= 0 && b < stride ? row[b] : 0u;
  const uint32_t lo = b + 1 >= 0 && b + 1 < stride ? row[b + 1] : 0u;
  return static_cast<uint8_t>(((hi << 8 | lo) << r) >> 8);
}

bool pixelAt(const CleanPage& page, const uint8_t* bits, uint32_t x, int64_t y) {
  return y >= 0 && y < page.rows && blackAt(bits + static_cast<uint64_t>(y) * packedStride(page.width), x);
}

// Rows of `bits` whose cost is the same per column: out[y] pixel x =
// in[y + shift[x]] pixel x, for rows [y0, y1).
void pullColumns(const CleanPage& page, const uint8_t* in, uint8_t* out, const int32_t* shift, uint32_t y0,
                 uint32_t y1) {
  const uint64_t stride = packedStride(page.width);
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* to = out + y * stride;
    for (uint64_t j = 0; j < stride; ++j) {
      const uint32_t x0 = static_cast<uint32_t>(j * 8);
      const uint32_t x7 = x0 + 7 < page.width ? x0 + 7 : page.width - 1;
      if (shift[x7] == shift[x0]) {
        const int64_t from = int64_t{y} + shift[x0];
        to[j] = from >= 0 && from < page.rows ? in[static_cast<uint64_t>(from) * stride + j] : 0;
        continue;
      }
      uint8_t b = 0;
      for (uint32_t x = x0; x <= x7; ++x) {
        if (pixelAt(page, in, x, int64_t{y} + shift[x])) b = static_cast<uint8_t>(b | (0x80u >> (x - x0)));
      }
      to[j] = b;
    }
  }
}

}  // namespace

bool levelPage(const CleanPage& page, int32_t skew, bool* offPage, bool* uprightLeft) {
  if (offPage != nullptr) *offPage = false;
  if (uprightLeft != nullptr) *uprightLeft = false;
  if (page.width == 0 || page.rows == 0 || skew == 0) return true;
  const uint64_t stride = packedStride(page.width);
  const uint64_t bytes = stride * page.rows;
  Buffer<uint8_t> level;
  Buffer<int32_t> columnShift, bandShift, rowShift;
  Buffer<uint32_t> columnCost, rowInk, top, bottom;
  if (!level.assign(bytes, 0) || !columnShift.assign(page.width, 0) || !bandShift.assign(page.width, 0) || !columnCost.assign(page.width, 0) ||
      !rowShift.assign(page.rows, 0) || !rowInk.assign(page.rows, 0) || !top.assign(page.width, UINT32_MAX) ||
      !bottom.assign(page.width, 0)) {
    return false;
  }
  // Two shears: down, by the lean, so that the lines come level; then
  // across, by the lean again, so that what stood upright on the crooked
  // page stands upright again (the page comes out wider by 1 / cos^2 of the
  // lean, 0.5 % at 4 degrees). Each shift is in whole pixels and steps where
  // it cuts least (chooseShifts).
  const int64_t tangent = tangentOf(radiansOf(skew));
  const int64_t downPerColumn = tangent * page.yDpi / kDpiAcross;    // rows a column moves from the last
  const int64_t acrossPerRow = -tangent * kDpiAcross / page.yDpi;  // pixels a row moves from the last
  chooseShifts(page.width, downPerColumn, columnCost.data(), columnShift.data());  // costs 0: rounded shifts

  // The ink of each column, from its top to its bottom: the shear down
  // moves row r of column x to r - shift[x], and a line near the top or
  // the bottom edge would go past it. The whole page moves up or down by
  // what keeps it all on the page (a row to spare each side: a band's
  // steps fall within a row of the rounded shifts), or, when the levelled
  // ink is taller than the page (a fragment cut through its lines, text
  // run to both edges), the page is left as it is.
  uint64_t inkBefore = 0;
  for (uint32_t y = 0; y < page.rows; ++y) {
    const uint8_t* row = page.bits + y * stride;
    for (uint64_t j = 0; j < stride; ++j) {
      if (row[j] == 0) continue;
      inkBefore += byteBits(row[j]);
      for (uint32_t x = static_cast<uint32_t>(j * 8); x < j * 8 + 8 && x < page.width; ++x) {
        if (!blackAt(row, x)) continue;
        if (top[x] == UINT32_MAX) top[x] = y;
        bottom[x] = y;
      }
    }
  }
  if (inkBefore == 0) return true;
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (uint32_t x = 0; x < page.width; ++x) {
    if (top[x] == UINT32_MAX) continue;
    low = std::min(low, int64_t{top[x]} - columnShift[x]);
    high = std::max(high, int64_t{bottom[x]} - columnShift[x]);
  }
  const int64_t lastRow = int64_t{page.rows} - 1;
  int64_t up = 0;  // rows the page moves up besides the shear (< 0: down)
  if (high - low + 2 <= lastRow) {
    up = low - 1 < 0 ? low - 1 : (high + 1 > lastRow ? high + 1 - lastRow : 0);
  } else if (high - low <= lastRow) {
    up = low < 0 ? low : (high > lastRow ? high - lastRow : 0);
  } else {
    if (offPage != nullptr) *offPage = true;
    return false;
  }
  for (uint32_t x = 0; x < page.width; ++x) columnShift[x] = static_cast<int32_t>(columnShift[x] + up);

  // The lines' rows once level, from the rounded shifts; bands between
  // rows of (almost) no ink are the text lines. Black is visited run by
  // run, in the stretches of columns that move alike.
  Buffer<uint32_t> stretchEnd;  // per stretch of columns moving alike, its end
  for (uint32_t x = 1; x <= page.width; ++x) {
    if ((x == page.width || columnShift[x] != columnShift[x - 1]) && !stretchEnd.push(x)) return false;
  }
  const auto eachRun = [&](uint32_t y, const auto& f) {
    uint32_t x0 = 0;
    for (const uint32_t x1 : stretchEnd) {
      const int64_t from = int64_t{y} + columnShift[x0];
      if (from >= 0 && from < page.rows) {
        const uint8_t* row = page.bits + static_cast<uint64_t>(from) * stride;
        for (uint32_t x = nextOf(row, x1, x0, true); x < x1;) {
          const uint32_t end = nextOf(row, x1, x, false);
          f(x, end);
          x = nextOf(row, x1, end, true);
        }
      }
      x0 = x1;
    }
  };
  uint32_t most = 0;
  for (uint32_t y = 0; y < page.rows; ++y) {
    uint32_t ink = 0;
    eachRun(y, [&](uint32_t x, uint32_t end) { ink += end - x; });
    rowInk[y] = ink;
    most = ink > most ? ink : most;
  }
  const uint32_t gap = most / 32;
  for (uint32_t y0 = 0; y0 < page.rows;) {
    uint32_t y1 = y0;
    while (y1 < page.rows && rowInk[y1] <= gap) ++y1;  // the gap before it goes with the band
    while (y1 < page.rows && rowInk[y1] > gap) ++y1;
    // Steps through the band where its columns hold least ink.
    for (uint32_t x = 0; x < page.width; ++x) columnCost[x] = 0;
    for (uint32_t y = y0; y < y1; ++y) {
      eachRun(y, [&](uint32_t x, uint32_t end) {
        for (uint32_t i = x; i < end; ++i) ++columnCost[i];
      });
    }
    chooseShifts(page.width, downPerColumn, columnCost.data(), bandShift.data());
    for (uint32_t x = 0; x < page.width; ++x) bandShift[x] = static_cast<int32_t>(bandShift[x] + up);
    pullColumns(page, page.bits, level.data(), bandShift.data(), y0, y1);
    y0 = y1;
  }

  // Across: steps in the rows between lines. Row y's ink moves left by its
  // shift; the page moves across as a whole by what keeps it on the page,
  // and when the ink would be wider than the page (lines run to both
  // sides) the shear is left out: the lines are level already, and what
  // stood upright keeps the lean it had.
  int64_t left = INT64_MAX, right = INT64_MIN;
  Buffer<uint32_t> firstInk, lastInk;  // per row, its leftmost and rightmost black
  if (!firstInk.assign(page.rows, UINT32_MAX) || !lastInk.assign(page.rows, 0)) return false;
  for (uint32_t y = 0; y < page.rows; ++y) {
    uint32_t ink = 0;
    const uint8_t* row = level.data() + y * stride;
    for (uint64_t j = 0; j < stride; ++j) {
      if (row[j] == 0) continue;
      ink += byteBits(row[j]);
      if (firstInk[y] == UINT32_MAX) firstInk[y] = static_cast<uint32_t>(j * 8) + leadingClear(row[j]);
      lastInk[y] = static_cast<uint32_t>(j * 8) + 7 - static_cast<uint32_t>(__builtin_ctz(row[j]));
    }
    rowInk[y] = ink;
  }
  chooseShifts(page.rows, acrossPerRow, rowInk.data(), rowShift.data());
  for (uint32_t y = 0; y < page.rows; ++y) {
    if (firstInk[y] == UINT32_MAX) continue;
    left = std::min(left, int64_t{firstInk[y]} - rowShift[y]);
    right = std::max(right, int64_t{lastInk[y]} - rowShift[y]);
  }
  const int64_t lastColumn = int64_t{page.width} - 1;
  const bool across = right - left <= lastColumn;
  if (!across && uprightLeft != nullptr) *uprightLeft = true;
  const int64_t leftward = !across ? 0 : left < 0 ? left : (right > lastColumn ? right - lastColumn : 0);
  const uint8_t mask = lastByteMask(page.width);
  for (uint32_t y = 0; y < page.rows; ++y) {
    const uint8_t* from = level.data() + y * stride;
    uint8_t* to = page.bits + y * stride;
    const int64_t move = across ? int64_t{rowShift[y]} + leftward : 0;
    for (uint64_t j = 0; j < stride; ++j) to[j] = eightAt(from, page.width, static_cast<int64_t>(j * 8) + move);
    to[stride - 1] &= mask;
  }
  return true;
}

CleanupReport cleanPage(const CleanPage& page) {
  CleanupReport report;
  if (page.width == 0 || page.rows == 0 || packedStride(page.width) * page.rows > kMaxCleanBytes) return report;
  report.borderPixels = clearDarkBorder(page);
  report.specks = removeSpecks(page);
  report.skewFound = measureSkew(page, &report.skew, &report.uneven);
  if (report.skewFound && !report.uneven && (report.skew > kLevelFrom || report.skew < -kLevelFrom)) {
    report.levelled = levelPage(page, report.skew, &report.offPage, &report.uprightLeft);
  }
  return report;
}
