// Scaling a packed bilevel page by area, in integers: the same input gives
// the same bytes on every machine.
//
// Coordinates. Along each axis the source and the image have the same
// length: output pixel j spans source positions [j, j + 1) * in/out, its
// centre at (j + 1/2) * in/out, and source pixel x spans output positions
// [x, x + 1) * out/in. So that everything stays in integers, positions are
// counted in units of 1/(in * out) of that length: a source pixel is `out`
// units long, an output pixel `in` units. The overlaps of the source pixels
// with an output pixel are whole numbers that sum to exactly `in`.
//
// The rule: an output pixel is black when black covers at least half of its
// area. The area is exact: an output pixel gathers, from each source row it
// overlaps, that overlap down times what the row covers of it across. Read
// one axis after the other instead (black across by half in half the rows),
// a pixel 0.6 covered each way, 0.36 of it, turned black at every convex
// corner of a stroke, and a pixel missing only such a corner turned white;
// on text that is most of the difference from the rule.
//
// The rule alone loses strokes thinner than a pixel, which may cover none by
// half, so three things keep them:
//  - across, a run of black shorter than one output pixel covers the pixel
//    holding its centre (the one it covers most) whole, unless a pixel beside
//    the run's is black across already: the run is not lost, it merged with
//    its neighbour (and evenly spread dots do not all turn black);
//  - down, the source rows read across that way ("dark": black where black
//    covers half the pixel's width, or where a run was kept) form runs in
//    each column; one shorter than an output pixel keeps the pixel of its
//    centre;
//  - a pixel covered less than half but a quarter or more, in a column dark
//    in one of its source rows, is black where without it the black among
//    its 8 neighbours would be in two pieces, or none: two source pixels
//    meeting at a corner may each leave less than half of the output pixels
//    where they meet, so a thin line would break there, or a lone dot
//    vanish. (Every pixel the rule read across and then down on the dark
//    rows makes black is such a pixel or black already: dark in half its
//    height, each time covered half or more.)
// So a 1-pixel line at any angle keeps at least one pixel across however far
// it shrinks, and the pixels of a line step from column to column without
// gaps; thick strokes keep their edges and corners where the area puts them.
//
// Streaming. Source rows are read once, a 64-bit word at a time (white words
// are skipped whole), and cut into runs of black. A run sets, in a row of
// bits, the output columns it covers whole, and adds its overlap to the one
// or two it covers in part. Down, an output row being gathered holds, as
// rows of bits, the columns covered whole by every source row added so far,
// whose area is the height added so far, and those covered by some, and
// those dark in some; only the columns covered in some rows or in part, the
// edges of strokes, keep an area of their own. So the
// work follows the edges of the ink, not the page's area, and output rows
// are written 64 columns at a time; only the few pixels covered a quarter to
// a half look at their neighbours. Memory: a few rows of the image's width.
#include "image/bilevel.h"

#include <algorithm>
#include <cstring>

#include "image/bit_count.h"
#include "image/buffer.h"

namespace {

// A row of bits, one per image column, 64 to a word, the leftmost column in
// the word's top bit (as the pixels of a packed row read big-endian).
constexpr uint64_t kTopBit = uint64_t{1} << 63;
struct BitRow {
  Buffer<uint64_t> words;
  bool resize(uint32_t bits) { return words.assign((uint64_t{bits} + 63) / 64, 0); }
  bool test(uint32_t j) const { return (words[j / 64] << (j % 64)) & kTopBit; }
  void set(uint32_t j) { words[j / 64] |= kTopBit >> (j % 64); }
  void clear() { memset(words.data(), 0, words.size() * sizeof(uint64_t)); }
};

// Eight bytes of a packed row as one word, the first pixel in the top bit,
// whatever the machine's byte order.
inline uint64_t loadWord(const uint8_t* bytes) {
  uint64_t word;
  memcpy(&word, bytes, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

inline void storeWord(uint8_t* bytes, uint64_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  memcpy(bytes, &word, 8);
}

// One output row being gathered. A column covered whole by every source row
// added so far is in `all`, and its black area is its width times `height`;
// a column black in part is in `some` and not in `all`, and its black area is
// in `area`. Columns in neither are white so far.
struct OutputRow {
  bool started = false;          // a source row has been added
  uint64_t height = 0;           // the overlaps added so far, in units down
  BitRow all;
  BitRow some;
  Buffer<uint64_t> area;         // per column in `some` and not in `all`: black area, in units across x down; else 0
  BitRow dark;                   // columns dark (see settleAcross) in some source row added
  BitRow kept;                   // columns where a run down shorter than the row has its centre
  bool ruled = false;            // complete, and `black` and `bridges` hold its thresholds (see rule)
  BitRow black;
  BitRow bridges;
};

// The 8 neighbours of a pixel as the bits of a byte: the row above left to
// right (bits 0 to 2), left and right (3, 4), the row below (5 to 7).
// kPieces[ring] is how many 8-connected pieces the black ones make among
// themselves.
struct NeighbourPieces {
  uint8_t pieces[256];
  constexpr NeighbourPieces() : pieces() {
    const int x[8] = {-1, 0, 1, -1, 1, -1, 0, 1}, y[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    for (int ring = 0; ring < 256; ++ring) {
      int piece[8] = {0, 1, 2, 3, 4, 5, 6, 7};
      for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) {
          const bool touch = (x[a] - x[b]) * (x[a] - x[b]) <= 1 && (y[a] - y[b]) * (y[a] - y[b]) <= 1;
          if (!touch || !((ring >> a) & 1) || !((ring >> b) & 1)) continue;
          const int from = piece[b], to = piece[a];
          for (int& p : piece)
            if (p == from) p = to;
        }
      int count = 0;
      for (int a = 0; a < 8; ++a) count += ((ring >> a) & 1) && piece[a] == a;
      pieces[ring] = static_cast<uint8_t>(count);
    }
  }
};
constexpr NeighbourPieces kPieces;

// The scaler's working state: a few rows' worth.
struct Scaler {
  ScaleSpec scale;
  Buffer<uint32_t> coverage;        // per image column: how much of it the current source row covers, when not whole
  Buffer<uint32_t> partial;         // the columns with such coverage
  size_t partials = 0;
  Buffer<uint32_t> shortRuns;       // the current row's runs shorter than a column: start, end, start, end...
  size_t shortRunEnds = 0;
  BitRow whole;                     // columns the current source row covers whole (or keeps: see settleAcross)
  BitRow dark;                      // columns black across the current source row, by the rule across
  bool anyDark = false;
  BitRow downRun;                   // columns black across the source row above
  bool anyDown = false;
  Buffer<uint32_t> downStart;       // per column: the source row where its run down began
  OutputRow rows[3];                // output row i is rows[i % 3]
  uint64_t written = 0;             // output rows written
  BitRow above;                     // the last output row written, image columns
  BitRow now;                       // the output row being written
  BitRow below;                     // the row after it, black by area or kept so far
  uint64_t firstShown = 0, endShown = 0;  // the image's columns that land on the page: [firstShown, endShown)
  uint8_t* out = nullptr;
  uint64_t outStride = 0;
  bool inkCut = false;
};

inline void addPartial(Scaler& s, uint32_t j, uint32_t amount) {
  if (s.coverage[j] == 0) s.partial[s.partials++] = j;
  s.coverage[j] += amount;
}

// Sets the bits of columns [from, to) of `row`.
inline void setRange(BitRow& row, uint32_t from, uint32_t to) {
  const uint32_t first = from / 64, last = (to - 1) / 64;
  const uint64_t head = ~uint64_t{0} >> (from % 64);
  const uint64_t tail = ~uint64_t{0} << (63 - (to - 1) % 64);
  if (first == last) {
    row.words[first] |= head & tail;
    return;
  }
  row.words[first] |= head;
  for (uint32_t w = first + 1; w < last; ++w) row.words[w] = ~uint64_t{0};
  row.words[last] |= tail;
}

// Adds the run [a, b) of source pixels to the current row: the columns it
// covers whole are black across, the ones it covers in part gather coverage.
inline void addRun(Scaler& s, uint32_t a, uint32_t b) {
  const uint64_t inW = s.scale.inWidth, outW = s.scale.outWidth;
  const uint64_t p = a * outW, q = b * outW;
  const auto ja = static_cast<uint32_t>(p / inW), jb = static_cast<uint32_t>(q / inW);
  const auto offA = static_cast<uint32_t>(p % inW), offB = static_cast<uint32_t>(q % inW);
  if (ja == jb) {  // inside one column: shorter than a column
    addPartial(s, ja, static_cast<uint32_t>(q - p));
    s.shortRuns[s.shortRunEnds++] = a;
    s.shortRuns[s.shortRunEnds++] = b;
    return;
  }
  uint32_t firstWhole = ja;
  if (offA != 0) {
    addPartial(s, ja, static_cast<uint32_t>(inW - offA));
    ++firstWhole;
    if (q - p < inW) {  // shorter than a column, on two of them
      s.shortRuns[s.shortRunEnds++] = a;
      s.shortRuns[s.shortRunEnds++] = b;
    }
  }
  if (offB != 0) addPartial(s, jb, offB);
  if (firstWhole < jb) {
    setRange(s.whole, firstWhole, jb);
    s.anyDark = true;
  }
}

// Cuts a source row into runs of black and adds them up. The row is read a
// 64-bit word at a time, the leftmost pixel in the word's top bit.
void gatherRow(Scaler& s, const uint8_t* row) {
  const uint32_t width = s.scale.inWidth;
  const uint64_t stride = packedStride(width);
  const uint64_t words = (stride + 7) / 8;
  bool inRun = false;
  uint32_t runStart = 0;
  for (uint64_t w = 0; w < words; ++w) {
    uint64_t word = 0;
    if (w + 1 < words) {
      word = loadWord(row + 8 * w);
      if (!inRun && word == 0) continue;
    } else {
      for (uint64_t k = 0; 8 * w + k < stride; ++k) word |= uint64_t{row[8 * w + k]} << (56 - 8 * k);
      // Padding bits past the last pixel are not pixels.
      const uint64_t valid = width - 64 * w;
      if (valid < 64) word &= ~(~uint64_t{0} >> valid);
      if (!inRun && word == 0) continue;
    }
    const auto base = static_cast<uint32_t>(64 * w);
    uint32_t pos = 0;  // bits of this word already consumed, from the left
    while (pos < 64) {
      const uint64_t rest = word << pos;
      if (inRun) {
        const uint64_t white = ~rest & (~uint64_t{0} << pos);  // the bits shifted in are not white pixels
        if (white == 0) break;
        const uint32_t end = pos + static_cast<uint32_t>(__builtin_clzll(white));
        addRun(s, runStart, base + end);
        inRun = false;
        pos = end;
      } else {
        if (rest == 0) break;
        pos += static_cast<uint32_t>(__builtin_clzll(rest));
        runStart = base + pos;
        inRun = true;
      }
    }
  }
  if (inRun) addRun(s, runStart, width);
}

// Settles the current source row across. Each run shorter than a column
// with no black column beside the ones it covers keeps the column holding
// its centre, which then counts as covered whole. The run's own columns do
// not count: a steep hairline shrunk two times or more may cover its column
// by just half in one row and by less, in turns, in the next ones, and by
// area it would fade. `dark` receives the row as the rule across sees it
// (covered whole, by half or kept), for the runs down to follow; the
// coverage in part stays for addDown.
void settleAcross(Scaler& s) {
  const uint64_t inW = s.scale.inWidth, outW = s.scale.outWidth;
  auto black = [&](uint64_t j) { return s.whole.test(static_cast<uint32_t>(j)) || 2 * uint64_t{s.coverage[j]} >= inW; };
  for (size_t k = 0; k < s.shortRunEnds; k += 2) {
    const uint64_t a = s.shortRuns[k], b = s.shortRuns[k + 1];
    const uint64_t first = a * outW / inW, last = (b * outW - 1) / inW;
    // The column of the centre is one the run covers, so it is among the
    // partial ones.
    const bool near = (first > 0 && black(first - 1)) || (last + 1 < outW && black(last + 1));
    if (!near) s.coverage[(a + b) * outW / (2 * inW)] = static_cast<uint32_t>(inW);
  }
  s.shortRunEnds = 0;
  for (size_t k = 0; k < s.partials;) {
    const uint32_t j = s.partial[k];
    if (s.coverage[j] < inW) {
      ++k;
      continue;
    }
    s.whole.set(j);
    s.anyDark = true;
    s.coverage[j] = 0;
    s.partial[k] = s.partial[--s.partials];
  }
  if (s.anyDark) memcpy(s.dark.words.data(), s.whole.words.data(), s.dark.words.size() * sizeof(uint64_t));
  for (size_t k = 0; k < s.partials; ++k) {
    const uint32_t j = s.partial[k];
    if (2 * uint64_t{s.coverage[j]} >= inW) s.dark.set(j), s.anyDark = true;
  }
}

// Follows the runs down each column (source rows black across it) and marks
// the output pixel holding the centre of each run shorter than an output
// row. `last`: the current source row y is the page's last, where every run
// ends.
void followRunsDown(Scaler& s, uint32_t y, bool last) {
  if (!s.anyDark && !s.anyDown) return;
  const uint64_t inR = s.scale.inRows, outR = s.scale.outRows;
  auto endRuns = [&](size_t w, uint64_t ended, uint64_t end) {
    for (; ended != 0; ended &= ended - 1) {
      const uint32_t j = static_cast<uint32_t>(w * 64 + 63 - static_cast<uint64_t>(__builtin_ctzll(ended)));
      const uint64_t start = s.downStart[j];
      if ((end - start) * outR >= inR) continue;
      s.rows[(start + end) * outR / (2 * inR) % 3].kept.set(j);
    }
  };
  for (size_t w = 0; w < s.dark.words.size(); ++w) {
    const uint64_t before = s.downRun.words[w], now = s.dark.words[w];
    if ((before | now) == 0) continue;
    endRuns(w, before & ~now, y);
    for (uint64_t started = now & ~before; started != 0; started &= started - 1)
      s.downStart[w * 64 + 63 - static_cast<uint64_t>(__builtin_ctzll(started))] = y;
    s.downRun.words[w] = last ? 0 : now;
    if (last) endRuns(w, now, uint64_t{y} + 1);
  }
  s.anyDown = s.anyDark && !last;
}

// Adds `overlap` (of the current source row with an output row, in units
// down) to the output row: each column gains the overlap times what the
// source row covers of it across.
void addDown(Scaler& s, OutputRow& row, uint32_t overlap) {
  const size_t words = s.whole.words.size();
  const uint64_t inW = s.scale.inWidth;
  const uint64_t full = uint64_t{overlap} * inW;
  if (!row.started) {
    memcpy(row.all.words.data(), s.whole.words.data(), words * sizeof(uint64_t));
    memcpy(row.some.words.data(), s.whole.words.data(), words * sizeof(uint64_t));
    memcpy(row.dark.words.data(), s.dark.words.data(), words * sizeof(uint64_t));
    row.height = overlap;
    row.started = true;
  } else {
    const uint64_t before = row.height * inW;
    for (size_t w = 0; w < words; ++w) {
      row.dark.words[w] |= s.dark.words[w];
      const uint64_t all = row.all.words[w], some = row.some.words[w], whole = s.whole.words[w];
      if ((some | whole) == 0) continue;
      // Columns covered whole so far in every row but not in this one, and
      // covered for the first time: their areas start.
      for (uint64_t bits = all & ~whole; bits != 0; bits &= bits - 1)
        row.area[w * 64 + 63 - static_cast<uint64_t>(__builtin_ctzll(bits))] = before;
      for (uint64_t bits = whole & ~all; bits != 0; bits &= bits - 1)
        row.area[w * 64 + 63 - static_cast<uint64_t>(__builtin_ctzll(bits))] += full;
      row.all.words[w] = all & whole;
      row.some.words[w] = some | whole;
    }
    row.height += overlap;
  }
  // The columns covered in part: none of them is in `all` any more, and the
  // area of a column outside `some` is 0 (see rule).
  for (size_t k = 0; k < s.partials; ++k) {
    const uint32_t j = s.partial[k];
    row.area[j] += uint64_t{overlap} * s.coverage[j];
    row.some.set(j);
  }
}

// ORs 64 columns (a word of image columns starting at page column `at`)
// into an output row, the pixels outside the page having been dropped.
void putWord(uint8_t* dst, uint64_t stride, int64_t at, uint64_t bits) {
  const int64_t firstByte = at >= 0 ? at / 8 : -((7 - at) / 8);
  const auto shift = static_cast<unsigned>(at - firstByte * 8);  // 0 to 7
  if (firstByte >= 0 && static_cast<uint64_t>(firstByte) + 9 <= stride) {
    storeWord(dst + firstByte, loadWord(dst + firstByte) | bits >> shift);
    if (shift != 0) dst[firstByte + 8] |= static_cast<uint8_t>(bits << (8 - shift));
    return;
  }
  for (int64_t k = 0; k <= 8; ++k) {
    const int64_t byte = firstByte + k;
    if (byte < 0 || static_cast<uint64_t>(byte) >= stride) continue;
    const int64_t from = k * 8 - shift;  // the word's bit (from the top) at the byte's first pixel
    const uint64_t part = from >= 0 ? (from < 64 ? bits << from : 0) : bits >> -from;
    dst[byte] |= static_cast<uint8_t>(part >> 56);
  }
}

// Thresholds a complete output row, once: `black` receives the columns
// black by area (half or more), `bridges` those dark in some source row and
// covered a quarter or more but less than half. A pixel black by the rule
// read across and then down on the dark rows (dark in half the height, each
// time at least half covered) is among them or black already.
void rule(const Scaler& s, OutputRow& row) {
  if (row.ruled) return;
  const uint64_t full = uint64_t{s.scale.inWidth} * s.scale.inRows;
  for (size_t w = 0; w < row.some.words.size(); ++w) {
    uint64_t bits = row.all.words[w], bridges = 0;
    for (uint64_t part = row.some.words[w] & ~bits; part != 0; part &= part - 1) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(part));
      uint64_t& area = row.area[w * 64 + 63 - bit];
      if (2 * area >= full) bits |= uint64_t{1} << bit;
      else if (4 * area >= full) bridges |= uint64_t{1} << bit;
      area = 0;  // for the next row gathered here
    }
    row.black.words[w] = bits;
    row.bridges.words[w] = bridges & row.dark.words[w];
  }
  row.ruled = true;
}

// Columns j - 1, j and j + 1 of a row as bits 0 to 2; white outside it.
inline uint32_t threeAt(const BitRow& row, uint32_t j, uint32_t width) {
  uint32_t bits = row.test(j) ? 2 : 0;
  if (j > 0 && row.test(j - 1)) bits |= 1;
  if (j + 1 < width && row.test(j + 1)) bits |= 4;
  return bits;
}

// Writes output row i and clears its state. Its pixels are those black by
// area, and those kept; a pixel among its bridges (see rule) is added where
// without it the black around it would fall apart, or vanish: where it joins
// two pieces among its 8 neighbours, or has no black neighbour at all. That
// is where the area rule alone breaks a thin line: two source pixels that
// touch at a corner may each leave less than half in the output pixels where
// they meet. `next` is output row i + 1, complete, or null for the last row.
void finishRow(Scaler& s, uint32_t i, OutputRow& row, OutputRow* next) {
  rule(s, row);
  bool bridges = false;
  for (size_t w = 0; w < row.black.words.size(); ++w) {
    const uint64_t kept = row.kept.words[w];
    s.now.words[w] = row.black.words[w] | kept;
    row.bridges.words[w] &= ~kept;
    bridges = bridges || row.bridges.words[w] != 0;
  }
  if (bridges) {
    // The next row as far as it is known: its runs down may keep more.
    const BitRow* below = nullptr;
    if (next != nullptr) {
      rule(s, *next);
      for (size_t w = 0; w < s.below.words.size(); ++w) s.below.words[w] = next->black.words[w] | next->kept.words[w];
      below = &s.below;
    }
    const uint32_t width = s.scale.outWidth;
    for (size_t w = 0; w < row.bridges.words.size(); ++w) {
      for (uint64_t bits = row.bridges.words[w]; bits != 0; bits &= ~(kTopBit >> __builtin_clzll(bits))) {
        const auto j = static_cast<uint32_t>(w * 64 + static_cast<uint64_t>(__builtin_clzll(bits)));
        const uint32_t beside = threeAt(s.now, j, width);
        const uint32_t ring = threeAt(s.above, j, width) | (beside & 1) << 3 | (beside & 4) << 2 |
                              (below != nullptr ? threeAt(*below, j, width) << 5 : 0);
        if (kPieces.pieces[ring] != 1) s.now.set(j);
      }
    }
  }
  uint8_t* dst = s.out + uint64_t{i} * s.outStride;
  memset(dst, 0, s.outStride);
  for (size_t w = 0; w < s.now.words.size(); ++w) {
    uint64_t black = s.now.words[w];
    s.above.words[w] = black;
    if (black == 0) continue;
    // The columns outside the page are cut off.
    const uint64_t first = w * 64;
    uint64_t shown = ~uint64_t{0};
    if (first < s.firstShown) shown = s.firstShown - first >= 64 ? 0 : shown >> (s.firstShown - first);
    if (first + 64 > s.endShown) shown &= s.endShown <= first ? 0 : ~uint64_t{0} << (first + 64 - s.endShown);
    if ((black & ~shown) != 0) s.inkCut = true;
    black &= shown;
    if (black != 0) putWord(dst, s.outStride, static_cast<int64_t>(first) + s.scale.left, black);
  }
  row.started = false;
  row.ruled = false;
  row.kept.clear();
}

// Writes the output rows not yet written before row `end`.
void writeRows(Scaler& s, uint64_t end) {
  for (; s.written < end; ++s.written)
    finishRow(s, static_cast<uint32_t>(s.written), s.rows[s.written % 3],
              s.written + 1 < s.scale.outRows ? &s.rows[(s.written + 1) % 3] : nullptr);
}

}  // namespace

bool scalePage(const ScaleSpec& scale, const uint8_t* in, uint8_t* out, bool* inkCut, bool* noMemory) {
  if (noMemory != nullptr) *noMemory = false;
  if (scale.inWidth == 0 || scale.inRows == 0 || scale.outWidth == 0 || scale.outRows == 0 || scale.pageWidth == 0)
    return false;
  if (scale.inWidth > kMaxScaleWidth || scale.outWidth > kMaxScaleWidth || scale.pageWidth > kMaxScaleWidth ||
      scale.inRows > kMaxScaleRows || scale.outRows > kMaxScaleRows)
    return false;
  if (!scaleRatioAccepted(scale.inWidth, scale.outWidth) || !scaleRatioAccepted(scale.inRows, scale.outRows)) return false;

  Scaler s;
  s.scale = scale;
  const uint32_t w = scale.outWidth;
  // A row has at most one partial column per run end and a run per two
  // source pixels.
  bool allocated = s.coverage.assign(w, 0) && s.partial.assign(w, 0) &&
                   s.shortRuns.assign(uint64_t{scale.inWidth} + 2, 0) && s.whole.resize(w) && s.dark.resize(w) &&
                   s.downRun.resize(w) && s.downStart.assign(w, 0) && s.above.resize(w) && s.now.resize(w) &&
                   s.below.resize(w);
  for (OutputRow& row : s.rows) {
    allocated = allocated && row.all.resize(w) && row.some.resize(w) && row.area.assign(w, 0) && row.dark.resize(w) &&
                row.black.resize(w) && row.bridges.resize(w) && row.kept.resize(w);
  }
  if (!allocated) {
    if (noMemory != nullptr) *noMemory = true;
    return false;
  }
  const int64_t left = scale.left, outWidth = scale.outWidth, pageWidth = scale.pageWidth;
  s.firstShown = static_cast<uint64_t>(std::min(std::max<int64_t>(0, -left), outWidth));
  s.endShown = static_cast<uint64_t>(std::max<int64_t>(std::min(outWidth, pageWidth - left), int64_t(s.firstShown)));
  s.out = out;
  s.outStride = packedStride(scale.pageWidth);

  const uint64_t inStride = packedStride(scale.inWidth);
  const uint64_t inR = scale.inRows, outR = scale.outRows;
  // Output row i is written once row i + 1 is complete: its pixels black by
  // axis alone look at their neighbours in both. Shrinking, a run down
  // shorter than an output row also marks the row of its centre when it
  // ends, which is seen one source row later; it ends less than half a row
  // past its centre's row. So row i then waits for the next source row to
  // end its runs as well. Growing, every run is an output row long or more.
  const bool shrinking = outR < inR;
  uint64_t complete = 0;  // output rows complete
  for (uint32_t y = 0; y < scale.inRows; ++y) {
    if (s.anyDark) s.whole.clear(), s.dark.clear(), s.anyDark = false;
    gatherRow(s, in + uint64_t{y} * inStride);
    settleAcross(s);
    followRunsDown(s, y, y + 1 == scale.inRows);
    if (complete > 0) writeRows(s, complete - 1);
    // Source row y spans [y, y + 1) * outR units down, output row i
    // [i, i + 1) * inR.
    const uint64_t top = y * outR, bottom = top + outR;
    for (uint64_t i = top / inR; i * inR < bottom; ++i) {
      const uint64_t from = i * inR > top ? i * inR : top;
      const uint64_t to = (i + 1) * inR < bottom ? (i + 1) * inR : bottom;
      addDown(s, s.rows[i % 3], static_cast<uint32_t>(to - from));
      if ((i + 1) * inR > bottom) continue;
      complete = i + 1;
      if (!shrinking) writeRows(s, complete - 1);
    }
    for (size_t k = 0; k < s.partials; ++k) s.coverage[s.partial[k]] = 0;
    s.partials = 0;
  }
  writeRows(s, outR);
  if (inkCut != nullptr) *inkCut = s.inkCut;
  return true;
}

// Taking the rows of a page scaled to twice the output's in pairs. Why
// pairs: a 3:1 reduction straight to 98 lines per inch keeps the strokes
// thinner than an output row (a run down shorter than a row keeps the pixel
// of its centre), each a whole row thick, so in small print the strokes and
// the gaps between them, both about a row, close up: the counters of e, a
// and s fill in. At twice the rows the strokes and gaps are each a row or
// more, and a pair of rows can tell them apart: what the pair agrees on is
// kept, and where the rows differ, a stroke that would vanish is kept, a gap
// of three rows or less (the inside of a letter, the space between two
// strokes) is closed only by black covering 5/8 of the pixel, and other
// white, the paper round the letters, takes black from 3/8 of the pixel, a
// stroke's edge. Thin print wants the low threshold (its strokes are a row
// at fine, its gaps wide), heavy print the high one (strokes of two rows,
// gaps of one or two): the gap tells them apart where it matters. Word
// recall at normal, tesseract, seven 1-bit scans / 25 manual pages rendered
// 1-bit: straight to 98 rows 93.4 / 83.7; pairs by one threshold, 3/8 93.6
// / 85.0, 1/2 94.1 / 84.0, 5/8 94.5 / 82.8; the pair's OR 91.8; this rule
// 95.1 / 85.6.
namespace {

struct Pairing {
  ScaleSpec scale;
  const uint8_t* in = nullptr;
  uint64_t inStride = 0;
  const uint8_t* twice = nullptr;  // the page at 2 * scale.outRows rows
  uint64_t stride = 0;             // bytes in a row of `twice` and of the output
};

// 64 pixels of row y of the page at twice the rows, from pixel 64 * w, the
// first in the top bit; white outside the page.
uint64_t wordOf(const Pairing& p, int64_t y, uint64_t w) {
  if (y < 0 || y >= 2 * int64_t{p.scale.outRows}) return 0;
  const uint8_t* row = p.twice + static_cast<uint64_t>(y) * p.stride;
  if (8 * w + 8 <= p.stride) return loadWord(row + 8 * w);
  uint64_t word = 0;
  for (uint64_t k = 0; 8 * w + k < p.stride; ++k) word |= uint64_t{row[8 * w + k]} << (56 - 8 * k);
  return word;
}

inline bool blackAt(const uint8_t* row, uint64_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// The black pixels among [from, to) of a packed row.
uint64_t blackAmong(const uint8_t* row, uint64_t from, uint64_t to) {
  uint64_t n = 0;
  for (; from < to && from % 8 != 0; ++from) n += blackAt(row, from);
  for (; from + 64 <= to; from += 64) {
    uint64_t word;
    memcpy(&word, row + from / 8, 8);
    n += wordBits(word);
  }
  for (; from + 8 <= to; from += 8) n += byteBits(row[from / 8]);
  for (; from < to; ++from) n += blackAt(row, from);
  return n;
}

// Whether the source covers output pixel (page column x, row i) by at least
// `eighths` eighths of its area, in scalePage's units: a source pixel is
// outWidth x outRows, an output pixel inWidth x inRows.
bool coveredBy(const Pairing& p, uint64_t i, int64_t x, uint64_t eighths) {
  const ScaleSpec& s = p.scale;
  const int64_t j = x - s.left;
  if (j < 0 || j >= int64_t{s.outWidth} || i >= s.outRows) return false;
  const uint64_t inW = s.inWidth, outW = s.outWidth, inR = s.inRows, outR = s.outRows;
  const uint64_t left = static_cast<uint64_t>(j) * inW, right = left + inW;
  const uint64_t top = i * inR, bottom = top + inR;
  const uint64_t x0 = left / outW, x1 = (right - 1) / outW;  // the source pixels it overlaps across
  uint64_t area = 0;
  for (uint64_t y = top / outR; y * outR < bottom; ++y) {
    const uint64_t down = std::min(bottom, (y + 1) * outR) - std::max(top, y * outR);
    const uint8_t* row = p.in + y * p.inStride;
    uint64_t across = 0;
    if (x0 == x1) {
      across = blackAt(row, x0) ? inW : 0;
    } else {
      if (blackAt(row, x0)) across += (x0 + 1) * outW - left;
      if (blackAt(row, x1)) across += right - x1 * outW;
      across += outW * blackAmong(row, x0 + 1, x1);
    }
    area += down * across;
  }
  return 8 * area >= eighths * inW * inR;
}

// The thresholds, in eighths of the output pixel: black into a gap, and into
// other white.
constexpr uint64_t kIntoGap = 5;
constexpr uint64_t kIntoWhite = 3;

// Output row i's pixels of word w where rows 2i (`upper`) and 2i + 1
// (`lower`) differ: black where the black would vanish, or by its area.
uint64_t settleDifferences(const Pairing& p, uint32_t i, uint64_t w, uint64_t upper, uint64_t lower) {
  const int64_t y = 2 * int64_t{i};
  const uint64_t above1 = wordOf(p, y - 1, w), above2 = wordOf(p, y - 2, w), above3 = wordOf(p, y - 3, w);
  const uint64_t below1 = wordOf(p, y + 2, w), below2 = wordOf(p, y + 3, w), below3 = wordOf(p, y + 4, w);
  const uint64_t up = upper & ~lower;    // black above white: a run that goes up
  const uint64_t down = lower & ~upper;  // white above black: a run that goes down
  // One row thick: nothing else keeps it.
  const uint64_t lone = (up & ~above1) | (down & ~below1);
  // The white row is part of a gap of three rows or less.
  const uint64_t gap = (up & (below1 | below2 | below3)) | (down & (above1 | above2 | above3));
  // Two rows thick, this pair's lower and the next one's upper: kept here
  // unless the next pair keeps it.
  const uint64_t straddle = down & below1 & ~below2;
  uint64_t black = lone;
  uint64_t nextGap = 0;
  if (straddle != 0) nextGap = wordOf(p, y + 4, w) | wordOf(p, y + 5, w) | wordOf(p, y + 6, w);
  for (uint64_t bits = (up | down) & ~lone; bits != 0; bits &= ~(kTopBit >> __builtin_clzll(bits))) {
    const auto k = static_cast<uint64_t>(__builtin_clzll(bits));
    const uint64_t bit = kTopBit >> k;
    const auto x = static_cast<int64_t>(64 * w + k);
    bool keep = coveredBy(p, i, x, (gap & bit) ? kIntoGap : kIntoWhite);
    if (!keep && (straddle & bit)) keep = !coveredBy(p, i + 1, x, (nextGap & bit) ? kIntoGap : kIntoWhite);
    if (keep) black |= bit;
  }
  return black;
}

void pairRows(const Pairing& p, uint8_t* out) {
  const uint64_t words = (p.stride + 7) / 8;
  for (uint32_t i = 0; i < p.scale.outRows; ++i) {
    uint8_t* dst = out + uint64_t{i} * p.stride;
    for (uint64_t w = 0; w < words; ++w) {
      const uint64_t upper = wordOf(p, 2 * int64_t{i}, w), lower = wordOf(p, 2 * int64_t{i} + 1, w);
      uint64_t black = upper & lower;
      if ((upper ^ lower) != 0) black |= settleDifferences(p, i, w, upper, lower);
      if (8 * w + 8 <= p.stride) {
        storeWord(dst + 8 * w, black);
      } else {
        for (uint64_t k = 0; 8 * w + k < p.stride; ++k) dst[8 * w + k] = static_cast<uint8_t>(black >> (56 - 8 * k));
      }
    }
  }
}

}  // namespace

bool scalePagePaired(const ScaleSpec& scale, const uint8_t* in, uint8_t* twice, uint8_t* out, bool* inkCut,
                     bool* noMemory) {
  if (noMemory != nullptr) *noMemory = false;
  if (!pairedScaleApplies(scale) || !scaleRatioAccepted(scale.inRows, scale.outRows)) return false;
  ScaleSpec doubled = scale;
  doubled.outRows = 2 * scale.outRows;
  if (!scalePage(doubled, in, twice, inkCut, noMemory)) return false;
  Pairing p;
  p.scale = scale;
  p.in = in;
  p.inStride = packedStride(scale.inWidth);
  p.twice = twice;
  p.stride = packedStride(scale.pageWidth);
  pairRows(p, out);
  return true;
}
