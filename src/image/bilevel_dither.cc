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
// Cost: one pass over the source rows counting colour changes a word at a
// time, one over the output, and for the cells redrawn a count of the
// source round each pixel; only when an output pixel covers at most
// kMaxCellRatio source pixels each way (the redraw's count grows with it).
// Memory: a few numbers per cell and a few rows.
#include <algorithm>
#include <cstring>

#include "image/bilevel.h"
#include "image/buffer.h"
#include "image/line_screen.h"

namespace {

// Output pixels a side of a cell.
constexpr uint32_t kCell = 8;
// Past this many source pixels an output pixel each way (a source of over
// 3000 dpi), no dither is looked for: the redraw would cost too much.
constexpr uint32_t kMaxCellRatio = 16;
// More cells than this (a page some 70 m long at fax size) are not looked at.
constexpr uint64_t kMaxCells = uint64_t{1} << 22;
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


inline uint64_t popcount(uint64_t v) { return static_cast<uint64_t>(__builtin_popcountll(v)); }

// Black pixels of a packed row in columns [from, to).
uint64_t countBits(const uint8_t* row, uint64_t from, uint64_t to) {
  if (from >= to) return 0;
  const uint64_t first = from >> 3, last = (to - 1) >> 3;
  const auto head = static_cast<uint8_t>(0xffu >> (from & 7));
  const auto tail = static_cast<uint8_t>(0xffu << (7 - ((to - 1) & 7)));
  if (first == last) return popcount(row[first] & head & tail);
  uint64_t n = popcount(row[first] & head) + popcount(row[last] & tail);
  uint64_t i = first + 1;
  for (; i + 8 <= last; i += 8) {
    uint64_t word;
    memcpy(&word, row + i, 8);
    n += popcount(word);
  }
  for (; i < last; ++i) n += popcount(row[i]);
  return n;
}

struct Cell {
  uint64_t pixels = 0;  // source pixels
  uint64_t black = 0;
  uint64_t across = 0;  // colour changes from the pixel to the left
  uint64_t down = 0;    // and from the pixel above
  uint32_t shown = 0;   // output pixels on the page
  uint32_t shownBlack = 0;
  bool visited = false;
  bool redrawn = false;
};

}  // namespace

uint64_t redrawDitheredAreas(const ScaleSpec& scale, const uint8_t* in, uint8_t* out) {
  const uint64_t inW = scale.inWidth, inR = scale.inRows, outW = scale.outWidth, outR = scale.outRows;
  if (inW <= outW && inR <= outR) return 0;  // grown, a dither's dots stay dots
  if (inW > outW * kMaxCellRatio || inR > outR * kMaxCellRatio) return 0;
  const uint64_t cellsX = (outW + kCell - 1) / kCell, cellsY = (outR + kCell - 1) / kCell;
  if (cellsX * cellsY > kMaxCells) return 0;
  Buffer<Cell> cells;
  Buffer<uint64_t> edge;  // per cell column and one past: its first source column
  const uint64_t inStride = packedStride(scale.inWidth);
  Buffer<uint8_t> changes;
  if (!cells.assign(cellsX * cellsY, Cell{}) || !edge.assign(cellsX + 1, 0) || !changes.assign(inStride, 0)) return 0;
  for (uint64_t c = 0; c <= cellsX; ++c) edge[c] = std::min(inW, c * kCell * inW / outW);

  // The source, row by row: each row falls in the cell row of the output
  // row its top lies in.
  for (uint64_t y = 0; y < inR; ++y) {
    const uint8_t* row = in + y * inStride;
    Cell* cellRow = &cells[(y * outR / inR) / kCell * cellsX];
    // Changes across: each pixel against the one to its left (the first
    // against itself).
    uint8_t left = static_cast<uint8_t>(row[0] >> 7);
    for (uint64_t i = 0; i < inStride; ++i) {
      changes[i] = static_cast<uint8_t>(row[i] ^ ((row[i] >> 1) | (left << 7)));
      left = row[i] & 1;
    }
    for (uint64_t c = 0; c < cellsX; ++c) {
      Cell& cell = cellRow[c];
      cell.pixels += edge[c + 1] - edge[c];
      cell.black += countBits(row, edge[c], edge[c + 1]);
      cell.across += countBits(changes.data(), edge[c], edge[c + 1]);
    }
    if (y == 0) continue;
    const uint8_t* above = row - inStride;
    for (uint64_t i = 0; i < inStride; ++i) changes[i] = static_cast<uint8_t>(row[i] ^ above[i]);
    for (uint64_t c = 0; c < cellsX; ++c) cellRow[c].down += countBits(changes.data(), edge[c], edge[c + 1]);
  }
  // The scaled page, as far as it is shown.
  const uint64_t outStride = packedStride(scale.pageWidth);
  const int64_t left = scale.left;
  auto pageSpan = [&](uint64_t c, uint64_t* from, uint64_t* to) {
    const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(c * kCell) + left);
    const int64_t b = std::min<int64_t>(scale.pageWidth, static_cast<int64_t>(std::min(outW, (c + 1) * kCell)) + left);
    *from = static_cast<uint64_t>(a);
    *to = static_cast<uint64_t>(std::max(a, b));
  };
  for (uint64_t i = 0; i < outR; ++i) {
    Cell* cellRow = &cells[i / kCell * cellsX];
    const uint8_t* row = out + i * outStride;
    for (uint64_t c = 0; c < cellsX; ++c) {
      uint64_t from, to;
      pageSpan(c, &from, &to);
      cellRow[c].shown += static_cast<uint32_t>(to - from);
      cellRow[c].shownBlack += static_cast<uint32_t>(countBits(row, from, to));
    }
  }
  // The cells' verdicts: changes per output pixel, in 256ths.
  auto fineness = [&](const Cell& cell) {
    if (cell.pixels == 0) return uint64_t{0};
    return (cell.across * inW * 128 / outW + cell.down * inR * 128 / outR) / cell.pixels;
  };
  // Areas: the cells of fine texture, 8-connected. Each is redrawn whole or
  // not at all, by how far the scaler took its tone from the source's.
  Buffer<uint64_t> pending;
  Buffer<uint64_t> members;
  for (uint64_t k = 0; k < cells.size(); ++k) {
    if (cells[k].visited || fineness(cells[k]) < kAreaFineness) continue;
    cells[k].visited = true;
    members.clear();
    if (!pending.push(k)) return 0;
    uint64_t pixels = 0, black = 0, shown = 0, shownBlack = 0;
    while (!pending.empty()) {
      const uint64_t at = pending.back();
      pending.pop();
      if (!members.push(at)) return 0;
      const Cell& cell = cells[at];
      pixels += cell.pixels, black += cell.black, shown += cell.shown, shownBlack += cell.shownBlack;
      const uint64_t cx = at % cellsX, cy = at / cellsX;
      for (uint64_t ny = cy > 0 ? cy - 1 : 0; ny <= std::min(cellsY - 1, cy + 1); ++ny) {
        for (uint64_t nx = cx > 0 ? cx - 1 : 0; nx <= std::min(cellsX - 1, cx + 1); ++nx) {
          Cell& next = cells[ny * cellsX + nx];
          if (next.visited || fineness(next) < kAreaFineness) continue;
          next.visited = true;
          if (!pending.push(ny * cellsX + nx)) return 0;
        }
      }
    }
    if (members.size() < kMinAreaCells || shown == 0) continue;
    // |shownBlack / shown - black / pixels| >= kAreaDeviation / 256, in
    // integers (128 bits: a long page's products pass 64).
    using Wide = unsigned __int128;
    const Wide a = Wide{shownBlack} * pixels, b = Wide{black} * shown;
    if ((a > b ? a - b : b - a) * 256 < Wide{kAreaDeviation} * shown * pixels) continue;
    for (const uint64_t m : members) cells[m].redrawn = true;
  }
  // Each output pixel's source, half a pixel more each side.
  Buffer<uint64_t> fromX, toX;
  Buffer<uint32_t> sums;
  if (!fromX.assign(outW, 0) || !toX.assign(outW, 0) || !sums.assign(outW, 0)) return 0;
  for (uint64_t j = 0; j < outW; ++j) {
    fromX[j] = 2 * j >= 1 ? (2 * j - 1) * inW / (2 * outW) : 0;
    toX[j] = std::min(inW, ((2 * j + 3) * inW + 2 * outW - 1) / (2 * outW));
  }
  uint64_t redrawn = 0;
  for (uint64_t i = 0; i < outR; ++i) {
    const Cell* cellRow = &cells[i / kCell * cellsX];
    bool any = false;
    for (uint64_t c = 0; c < cellsX && !any; ++c) any = cellRow[c].redrawn;
    if (!any) continue;
    const uint64_t fromY = 2 * i >= 1 ? (2 * i - 1) * inR / (2 * outR) : 0;
    const uint64_t toY = std::min(inR, ((2 * i + 3) * inR + 2 * outR - 1) / (2 * outR));
    for (uint64_t c = 0; c < cellsX; ++c) {
      if (!cellRow[c].redrawn) continue;
      for (uint64_t j = c * kCell; j < std::min(outW, (c + 1) * kCell); ++j) sums[j] = 0;
    }
    for (uint64_t y = fromY; y < toY; ++y) {
      const uint8_t* row = in + y * inStride;
      for (uint64_t c = 0; c < cellsX; ++c) {
        if (!cellRow[c].redrawn) continue;
        for (uint64_t j = c * kCell; j < std::min(outW, (c + 1) * kCell); ++j)
          sums[j] += static_cast<uint32_t>(countBits(row, fromX[j], toX[j]));
      }
    }
    uint8_t* row = out + i * outStride;
    for (uint64_t c = 0; c < cellsX; ++c) {
      if (!cellRow[c].redrawn) continue;
      for (uint64_t j = c * kCell; j < std::min(outW, (c + 1) * kCell); ++j) {
        const int64_t at = static_cast<int64_t>(j) + left;
        if (at < 0 || at >= static_cast<int64_t>(scale.pageWidth)) continue;
        const uint64_t area = (toY - fromY) * (toX[j] - fromX[j]);
        // Black when the source round it is darker than the screen's
        // threshold there (grey 255 * (1 - sum / area) < threshold).
        const bool black = uint64_t{sums[j]} * 255 > (255 - uint64_t{lineScreenThreshold(i, static_cast<uint64_t>(at))}) * area;
        const auto bit = static_cast<uint8_t>(0x80u >> (at & 7));
        uint8_t& byte = row[at >> 3];
        byte = static_cast<uint8_t>(black ? byte | bit : byte & ~bit);
        ++redrawn;
      }
    }
  }
  return redrawn;
}
