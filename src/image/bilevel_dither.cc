// Dithered areas of a bilevel page that is scaled down (bilevel.h,
// redrawDitheredAreas): a photo already halftoned in a black-and-white scan.
//
// The packed scaler keeps every stroke, which is right for text and wrong
// for a dither: its dots are strokes shorter than an output pixel, each kept
// as a whole pixel, and the white between them, finer still, is lost, so
// mid tones and shadows come out nearly solid black. Such an area is told
// by two things, in cells of 8 x 8 output pixels (a millimetre on the fax
// page):
//  - fine texture, cell by cell: the source changes colour, across and
//    down, more than kAreaFineness times an output pixel. Text, even 6-point
//    text at 600 dpi, changes a few times a stroke and stays under it
//    (measured on rendered manual pages at 200, 300 and 600 dpi: at most
//    0.44, hardly any cell past 0.38); a dither's dots and gaps are a source
//    pixel or two. Cells of such texture that touch, across, down or
//    corner to corner, make one area.
//  - the area as a whole came out of the scaler darker or lighter than the
//    source by more than kAreaDeviation: a photo whose dots the scaler
//    renders well (a screen as coarse as the output pixel) is left as it is,
//    and the decision is one for the whole area, never a patchwork of cells.
// Such an area is drawn again: each output pixel the grey of the source
// round it (its own area and half a pixel more each side, which softens
// the beat between the source's pattern and the new one), halftoned by the
// screen grey photos are halftoned with (line_screen.h), so that a photo
// looks the same on the fax page whether it came in grey or dithered. The
// rest of the page stays as the scaler made it, to the bit.
//
// Cost: one pass over the source rows, a 64-bit word at a time, counting
// the colour changes of the words that have any (on a text page, a few a
// stroke: a 600-dpi manual page costs 15 % more than the scaler and the
// rest of -f, a 300-dpi one 6 %); only where some cell is fine, the black
// of its cell row in the source and on the page; and for the areas redrawn
// a count of the source round each pixel (a page of a dithered photo costs
// a third to two fifths more). Only when an output pixel covers at most
// kMaxCellRatio source pixels each way, since that count grows with it.
// Memory: a few numbers per cell and per source column.
#include <algorithm>
#include <cstring>

#include "image/bilevel.h"
#include "image/bit_count.h"
#include "image/buffer.h"
#include "image/line_screen.h"

namespace {

// Output pixels a side of a cell.
constexpr uint32_t kCell = 8;
// Past this many source pixels an output pixel each way (a source of over
// 3000 dpi), no dither is looked for: the redraw would cost too much.
constexpr uint32_t kMaxCellRatio = 16;
// More cells than this (12 MB of them: a page over 5 m long at fine
// resolution) are not looked at: a long page of a few bytes would hold
// more in cells than the page it looks at.
constexpr uint64_t kMaxCells = uint64_t{1} << 20;
// A cell of an area: at least this many colour changes an output pixel,
// across and down on average, in 256ths (0.44).
constexpr uint32_t kAreaFineness = 112;
// Fewer cells than this (4 square millimetres) are specks or a few dots
// of a coarser screen, not a picture.
constexpr uint64_t kMinAreaCells = 4;
// An area is redrawn when the share of its pixels that are black moved by
// at least this many 256ths (10 %): a dithered photo at 300 dpi moves by
// 11 to 24 %, at 600 dpi by 17 to 46 %; a 85-line clustered screen at 300
// dpi, which the scaler shows well, by 3 to 9 %.
constexpr uint64_t kAreaDeviation = 26;


// Black pixels in each byte value.
struct ByteBits {
  uint8_t n[256];
  constexpr ByteBits() : n() {
    for (int v = 0; v < 256; ++v) n[v] = static_cast<uint8_t>((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1) +
                                                               ((v >> 4) & 1) + ((v >> 5) & 1) + ((v >> 6) & 1) + (v >> 7));
  }
};
constexpr ByteBits kByteBits;

// One packed row's black pixels before each byte, so that the black in any
// span of it is two lookups: the cells of a row take a span each, and a
// span of a 600-dpi cell is three bytes.
class RowTally {
 public:
  bool resize(uint64_t stride) { return prefix_.assign(stride + 1, 0); }
  void take(const uint8_t* row) {
    row_ = row;
    for (uint64_t i = 0; i + 1 < prefix_.size(); ++i) prefix_[i + 1] = prefix_[i] + kByteBits.n[row[i]];
  }
  // Black pixels in columns [from, to), to at most the row's width.
  uint64_t count(uint64_t from, uint64_t to) const { return before(to) - before(from); }
  // Black pixels in columns [0, x).
  uint64_t before(uint64_t x) const {
    const uint64_t i = x >> 3;
    uint64_t n = prefix_[i];
    if ((x & 7) != 0) n += kByteBits.n[row_[i] & (0xff00u >> (x & 7)) & 0xffu];
    return n;
  }

 private:
  Buffer<uint32_t> prefix_;
  const uint8_t* row_ = nullptr;
};

// Word `w` of a packed row of `stride` bytes, its first pixel in the top
// bit; past the row's end, 0.
inline uint64_t wordAt(const uint8_t* row, uint64_t stride, uint64_t w) {
  uint64_t word = 0;
  if (8 * w + 8 <= stride) {
    memcpy(&word, row + 8 * w, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
  }
  for (uint64_t k = 0; 8 * w + k < stride; ++k) word |= uint64_t{row[8 * w + k]} << (56 - 8 * k);
  return word;
}

// A cell covers at most kCell * kMaxCellRatio source pixels each way (and
// one more for rounding), so every count of it fits 16 bits: a cell is 12
// bytes, not the 48 of 64-bit counts, which on a long page of a few bytes
// (a blank 300-dpi page some 20 m long) was three times the page it looks at.
constexpr uint32_t kCellSource = kCell * kMaxCellRatio + 1;
static_assert(kCellSource * kCellSource <= UINT16_MAX, "a cell's counts fit 16 bits");

struct Cell {
  uint16_t pixels = 0;  // source pixels
  uint16_t black = 0;
  uint16_t across = 0;  // colour changes from the pixel to the left
  uint16_t down = 0;    // and from the pixel above
  uint8_t shown = 0;    // output pixels on the page (kCell * kCell at most)
  uint8_t shownBlack = 0;
  bool visited = false;
  bool redrawn = false;
};

// The page and the cells laid over it, shared by the steps below.
struct Dither {
  const ScaleSpec& scale;
  const uint8_t* in;
  uint8_t* out;
  uint64_t inW, inR, outW, outR;
  uint64_t cellsX, cellsY;
  uint64_t inStride, outStride;
  Buffer<Cell> cells;
  Buffer<uint64_t> edge;    // per cell column and one past: its first source column
  Buffer<uint64_t> rowsIn;  // per cell row: the source rows in it
  Buffer<uint32_t> cellOf;  // per source column: its cell column
  Buffer<uint8_t> fineRow;  // per cell row: some cell of it has fine texture
  RowTally inked, shownTally;

  Dither(const ScaleSpec& s, const uint8_t* i, uint8_t* o)
      : scale(s), in(i), out(o), inW(s.inWidth), inR(s.inRows), outW(s.outWidth), outR(s.outRows),
        cellsX((outW + kCell - 1) / kCell), cellsY((outR + kCell - 1) / kCell),
        inStride(packedStride(s.inWidth)), outStride(packedStride(s.pageWidth)) {}

  // Colour changes per output pixel, across and down, in 256ths.
  uint64_t fineness(const Cell& cell) const {
    if (cell.pixels == 0) return 0;
    return (cell.across * inW * 128 / outW + cell.down * inR * 128 / outR) / cell.pixels;
  }
  bool fine(const Cell& cell) const { return fineness(cell) >= kAreaFineness; }
};

// The buffers of the cells and of the source's columns; false when any
// cannot be had.
bool layCells(Dither& d) {
  if (!d.cells.assign(d.cellsX * d.cellsY, Cell{}) || !d.edge.assign(d.cellsX + 1, 0) ||
      !d.rowsIn.assign(d.cellsY, 0) || !d.cellOf.assign(d.inW, 0) || !d.fineRow.assign(d.cellsY, 0) ||
      !d.inked.resize(d.inStride) || !d.shownTally.resize(d.outStride))
    return false;
  for (uint64_t c = 0; c <= d.cellsX; ++c) d.edge[c] = std::min(d.inW, c * kCell * d.inW / d.outW);
  // Each source column's cell column.
  for (uint64_t c = 0; c < d.cellsX; ++c)
    for (uint64_t x = d.edge[c]; x < d.edge[c + 1]; ++x) d.cellOf[x] = static_cast<uint32_t>(c);
  return true;
}

// The colour changes, row by row, a 64-bit word at a time: each row falls
// in the cell row of the output row its top lies in. Words without a
// change are skipped (on text, most), which keeps a text page's cost near
// the scaler's, and a word's changes are counted a cell at a time.
void countChanges(Dither& d) {
  const uint64_t words = (d.inW + 63) / 64;
  for (uint64_t y = 0; y < d.inR; ++y) {
    const uint8_t* row = d.in + y * d.inStride;
    const uint64_t cy = (y * d.outR / d.inR) / kCell;
    ++d.rowsIn[cy];
    Cell* cellRow = &d.cells[cy * d.cellsX];
    uint64_t carry = row[0] >> 7;  // the pixel left of the first: itself
    for (uint64_t w = 0; w < words; ++w) {
      const uint64_t valid = 64 * w + 64 <= d.inW ? ~uint64_t{0} : ~(~uint64_t{0} >> (d.inW - 64 * w));
      const uint64_t now = wordAt(row, d.inStride, w) & valid;
      const uint64_t acrossBits = (now ^ ((now >> 1) | (carry << 63))) & valid;
      carry = now & 1;
      const uint64_t downBits = y > 0 ? (now ^ (wordAt(row - d.inStride, d.inStride, w) & valid)) : 0;
      if ((acrossBits | downBits) == 0) continue;
      // A word spans a few cells, where a dither changes colour every
      // pixel or two.
      const uint64_t x0 = 64 * w;
      for (uint64_t c = d.cellOf[x0];; ++c) {
        const uint64_t from = std::max(d.edge[c], x0) - x0, to = std::min(d.edge[c + 1], x0 + 64) - x0;
        if (to > from) {
          const uint64_t mask = (~uint64_t{0} >> from) & ~(to == 64 ? 0 : ~uint64_t{0} >> to);
          Cell& cell = cellRow[c];
          cell.across = static_cast<uint16_t>(cell.across + wordBits(acrossBits & mask));
          cell.down = static_cast<uint16_t>(cell.down + wordBits(downBits & mask));
        }
        if (d.edge[c + 1] >= x0 + 64 || c + 1 >= d.cellsX) break;
      }
    }
  }
}

// The cells' verdicts: marks the cell rows holding fine texture, so that
// the later passes look only there; false when there is none.
bool markFineRows(Dither& d) {
  for (uint64_t k = 0; k < d.cells.size(); ++k)
    d.cells[k].pixels = static_cast<uint16_t>((d.edge[k % d.cellsX + 1] - d.edge[k % d.cellsX]) * d.rowsIn[k / d.cellsX]);
  bool anyFine = false;
  for (uint64_t k = 0; k < d.cells.size(); ++k) {
    if (!d.fine(d.cells[k])) continue;
    d.fineRow[k / d.cellsX] = anyFine = true;
  }
  return anyFine;
}

// In the cell rows that hold fine texture: the black of the source and of
// the scaled page, as far as it is shown, to compare their tones.
void tallyBlack(Dither& d) {
  for (uint64_t y = 0; y < d.inR; ++y) {
    const uint64_t cy = (y * d.outR / d.inR) / kCell;
    if (!d.fineRow[cy]) continue;
    d.inked.take(d.in + y * d.inStride);
    for (uint64_t c = 0; c < d.cellsX; ++c) {
      Cell& cell = d.cells[cy * d.cellsX + c];
      cell.black = static_cast<uint16_t>(cell.black + d.inked.count(d.edge[c], d.edge[c + 1]));
    }
  }
  const int64_t left = d.scale.left;
  for (uint64_t i = 0; i < d.outR; ++i) {
    if (!d.fineRow[i / kCell]) continue;
    Cell* cellRow = &d.cells[i / kCell * d.cellsX];
    d.shownTally.take(d.out + i * d.outStride);
    for (uint64_t c = 0; c < d.cellsX; ++c) {
      const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(c * kCell) + left);
      const int64_t to =
          std::min<int64_t>(d.scale.pageWidth, static_cast<int64_t>(std::min(d.outW, (c + 1) * kCell)) + left);
      if (to <= from) continue;
      cellRow[c].shown = static_cast<uint8_t>(cellRow[c].shown + (to - from));
      cellRow[c].shownBlack = static_cast<uint8_t>(
          cellRow[c].shownBlack + d.shownTally.count(static_cast<uint64_t>(from), static_cast<uint64_t>(to)));
    }
  }
}

// The tones of one area of cells, summed.
struct AreaTone {
  uint64_t pixels = 0, black = 0, shown = 0, shownBlack = 0;
};

// Collects into `members` the area of fine cells, 8-connected, that holds
// cell `k`, summing its tones; false when memory runs out.
bool gatherArea(Dither& d, uint64_t k, Buffer<uint64_t>& pending, Buffer<uint64_t>& members, AreaTone& tone) {
  d.cells[k].visited = true;
  members.clear();
  if (!pending.push(k)) return false;
  while (!pending.empty()) {
    const uint64_t at = pending.back();
    pending.pop();
    if (!members.push(at)) return false;
    const Cell& cell = d.cells[at];
    tone.pixels += cell.pixels, tone.black += cell.black, tone.shown += cell.shown, tone.shownBlack += cell.shownBlack;
    const uint64_t cx = at % d.cellsX, cy = at / d.cellsX;
    for (uint64_t ny = cy > 0 ? cy - 1 : 0; ny <= std::min(d.cellsY - 1, cy + 1); ++ny) {
      for (uint64_t nx = cx > 0 ? cx - 1 : 0; nx <= std::min(d.cellsX - 1, cx + 1); ++nx) {
        Cell& next = d.cells[ny * d.cellsX + nx];
        if (next.visited || !d.fine(next)) continue;
        next.visited = true;
        if (!pending.push(ny * d.cellsX + nx)) return false;
      }
    }
  }
  return true;
}

// Whether the scaler took an area's tone from the source's by
// kAreaDeviation or more: |shownBlack / shown - black / pixels| >=
// kAreaDeviation / 256, in integers (128 bits: a long page's products
// pass 64).
bool toneMoved(const AreaTone& t) {
  using Wide = unsigned __int128;
  const Wide a = Wide{t.shownBlack} * t.pixels, b = Wide{t.black} * t.shown;
  return (a > b ? a - b : b - a) * 256 >= Wide{kAreaDeviation} * t.shown * t.pixels;
}

// Areas: the cells of fine texture, 8-connected. Each is marked redrawn
// whole or not at all, by how far the scaler took its tone from the
// source's; false when memory runs out.
bool markAreas(Dither& d) {
  Buffer<uint64_t> pending;
  Buffer<uint64_t> members;
  for (uint64_t k = 0; k < d.cells.size(); ++k) {
    if (d.cells[k].visited || !d.fine(d.cells[k])) continue;
    AreaTone tone;
    if (!gatherArea(d, k, pending, members, tone)) return false;
    if (members.size() < kMinAreaCells || tone.shown == 0) continue;
    if (!toneMoved(tone)) continue;
    for (const uint64_t m : members) d.cells[m].redrawn = true;
  }
  return true;
}

// The exact black sums of three output rows of the source, kept as the
// redraw goes down: the row above, the row halftoned, the row below.
struct RowSums {
  Buffer<uint64_t> fromX, toX;  // per output column: its source columns
  Buffer<uint32_t> sums[3];
  uint64_t sumRows[3] = {0, 0, 0};  // source rows in each, 0 for none

  bool resize(const Dither& d) {
    if (!fromX.assign(d.outW, 0) || !toX.assign(d.outW, 0)) return false;
    for (Buffer<uint32_t>& row : sums)
      if (!row.assign(d.outW, 0)) return false;
    for (uint64_t j = 0; j < d.outW; ++j) {
      fromX[j] = j * d.inW / d.outW;
      toX[j] = std::max(fromX[j] + 1, (j + 1) * d.inW / d.outW);
    }
    return true;
  }
};

// Sums the black of the source under each pixel of output row `i` into
// its slot, so each row is counted once however many rows use it.
void gatherRow(Dither& d, RowSums& s, uint64_t i) {
  uint32_t* sum = s.sums[i % 3].data();
  const uint64_t fromY = i * d.inR / d.outR, toY = std::max(fromY + 1, (i + 1) * d.inR / d.outR);
  memset(sum, 0, d.outW * sizeof(uint32_t));
  for (uint64_t y = fromY; y < toY; ++y) {
    d.inked.take(d.in + y * d.inStride);
    if (d.inW < d.outW) {  // grown across: pixels share source columns
      for (uint64_t j = 0; j < d.outW; ++j) sum[j] += static_cast<uint32_t>(d.inked.count(s.fromX[j], s.toX[j]));
      continue;
    }
    // Shrunk across: each pixel's columns begin where the last one's end.
    uint64_t before = 0;
    for (uint64_t j = 0; j < d.outW; ++j) {
      const uint64_t through = d.inked.before(s.toX[j]);
      sum[j] += static_cast<uint32_t>(through - before);
      before = through;
    }
  }
  s.sumRows[i % 3] = toY - fromY;
}

// Whether output pixel (i, j) is drawn black: the black of the source it
// covers taken with half of each neighbour's across and down, so over its
// own area and half a pixel more each side (which softens the beat between
// the source's pattern and the screen), darker than the screen's threshold
// at page column `at`.
bool darkAt(const Dither& d, const RowSums& s, uint64_t i, uint64_t j, uint64_t at) {
  uint64_t black = 0, area = 0;
  for (uint64_t k = 0; k < 3; ++k) {
    const uint64_t r = (i + 2 + k) % 3;  // rows i - 1, i, i + 1
    if (s.sumRows[r] == 0) continue;
    const uint64_t down = k == 1 ? 2 : 1;
    const uint32_t* sum = s.sums[r].data();
    uint64_t rowBlack = 2 * uint64_t{sum[j]}, rowWidth = 2 * (s.toX[j] - s.fromX[j]);
    if (j > 0) rowBlack += sum[j - 1], rowWidth += s.toX[j - 1] - s.fromX[j - 1];
    if (j + 1 < d.outW) rowBlack += sum[j + 1], rowWidth += s.toX[j + 1] - s.fromX[j + 1];
    black += down * rowBlack;
    area += down * rowWidth * s.sumRows[r];
  }
  // grey 255 * (1 - black / area) < threshold
  return black * 255 > (255 - uint64_t{lineScreenThreshold(i, at)}) * area;
}

// Draws the redrawn cells again from the source's grey, halftoned by the
// line screen; the pixels drawn, 0 when memory runs out.
uint64_t redrawAreas(Dither& d) {
  RowSums s;
  if (!s.resize(d)) return 0;
  Buffer<uint8_t> redrawnRow;  // per cell row: some cell of it is redrawn
  if (!redrawnRow.assign(d.cellsY, 0)) return 0;
  for (uint64_t k = 0; k < d.cells.size(); ++k)
    if (d.cells[k].redrawn) redrawnRow[k / d.cellsX] = 1;
  auto wanted = [&](uint64_t i) { return i < d.outR && redrawnRow[i / kCell] != 0; };
  const int64_t left = d.scale.left;
  uint64_t redrawn = 0;
  for (uint64_t i = 0; i < d.outR; ++i) {
    if (!wanted(i)) continue;
    // The rows round it, gathered once each as the rows go down.
    if (i == 0 || !wanted(i - 1)) {
      s.sumRows[(i + 2) % 3] = 0;
      if (i > 0) gatherRow(d, s, i - 1);
      gatherRow(d, s, i);
    }
    if (i + 1 < d.outR) gatherRow(d, s, i + 1);
    else s.sumRows[(i + 1) % 3] = 0;
    const Cell* cellRow = &d.cells[i / kCell * d.cellsX];
    uint8_t* row = d.out + i * d.outStride;
    for (uint64_t c = 0; c < d.cellsX; ++c) {
      if (!cellRow[c].redrawn) continue;
      for (uint64_t j = c * kCell; j < std::min(d.outW, (c + 1) * kCell); ++j) {
        const int64_t at = static_cast<int64_t>(j) + left;
        if (at < 0 || at >= static_cast<int64_t>(d.scale.pageWidth)) continue;
        const bool dark = darkAt(d, s, i, j, static_cast<uint64_t>(at));
        const auto bit = static_cast<uint8_t>(0x80u >> (at & 7));
        uint8_t& byte = row[at >> 3];
        byte = static_cast<uint8_t>(dark ? byte | bit : byte & ~bit);
        ++redrawn;
      }
    }
  }
  return redrawn;
}

}  // namespace

uint64_t redrawDitheredAreas(const ScaleSpec& scale, const uint8_t* in, uint8_t* out) {
  if (scale.inWidth <= scale.outWidth && scale.inRows <= scale.outRows) return 0;  // grown, a dither's dots stay dots
  if (scale.inWidth > uint64_t{scale.outWidth} * kMaxCellRatio || scale.inRows > uint64_t{scale.outRows} * kMaxCellRatio)
    return 0;
  Dither d(scale, in, out);
  if (d.cellsX * d.cellsY > kMaxCells) return 0;
  if (!layCells(d)) return 0;
  countChanges(d);
  if (!markFineRows(d)) return 0;
  tallyBlack(d);
  if (!markAreas(d)) return 0;
  return redrawAreas(d);
}
