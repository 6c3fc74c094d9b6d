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
// The rule, applied across each source row and then down each output
// column of the result (separable, as a pixel is a row of a column):
//  - an output pixel is black when black covers at least half of its length;
//  - a run of black shorter than one output pixel, which may cover none of
//    them by half, keeps the pixel that holds its centre, the one it covers
//    most. Across, this is skipped when a pixel beside the run's is black
//    already: the run is not lost, it merged with its neighbour (and
//    evenly spread dots do not all turn black).
// So a 1-pixel line at any angle keeps at least one pixel across however far
// it shrinks, and since each run down keeps the pixel at its centre the
// pixels of a line step from column to column without gaps; thick strokes
// keep their edges where the area puts them. Growing, every run covers at
// least one output pixel whole and the rule is plain area.
//
// Streaming. Source rows are read once, each cut into runs of black (white
// 64-bit words are skipped whole); a run adds its overlap to the output
// columns it spans, and the columns black across the row add the row's
// overlap to the one or more output rows the source row falls on. An output
// row is thresholded once complete, visiting only the columns something was
// added to. Memory: a few rows of the image's width.
#include "bilevel.h"

#include <cstring>
#include <vector>

namespace {

// Beyond these the spec is refused: no page of any use is larger or scaled
// further, the state (about 30 bytes per image column) stays small, and the
// products below stay far inside 64 bits.
constexpr uint32_t kMaxWidth = 1u << 20;
constexpr uint32_t kMaxRows = 1u << 24;
constexpr uint32_t kMaxRatio = 256;

bool ratioAccepted(uint32_t in, uint32_t out) {
  return uint64_t{in} <= uint64_t{out} * kMaxRatio && uint64_t{out} <= uint64_t{in} * kMaxRatio;
}

// A row of bits, one per image column, least significant bit first.
struct BitRow {
  std::vector<uint64_t> words;
  void resize(uint32_t bits) { words.assign((uint64_t{bits} + 63) / 64, 0); }
  bool test(uint32_t j) const { return (words[j / 64] >> (j % 64)) & 1u; }
  void set(uint32_t j) { words[j / 64] |= uint64_t{1} << (j % 64); }
  void clear() { memset(words.data(), 0, words.size() * sizeof(uint64_t)); }
};

// One output row being gathered.
struct OutputRow {
  std::vector<uint32_t> length;  // per image column: how much of the row's height is black, in units
  BitRow touched;                // columns whose length may be above 0
  BitRow kept;                   // columns where a run down shorter than the row has its centre
};

// The scaler's working state: a few rows' worth.
struct Scaler {
  ScaleSpec spec;
  std::vector<uint32_t> coverage;   // per image column: how much of it the current source row covers
  std::vector<uint32_t> columns;    // the columns the current source row touched, in order
  std::vector<uint32_t> runs;       // the current source row's runs of black: start, end, start, end...
  BitRow dark;                      // columns black across the current source row
  BitRow downRun;                   // columns black across the source row above
  std::vector<uint32_t> downStart;  // per column: the source row where its run down began
  OutputRow rows[3];                // output row i is rows[i % 3]
  uint8_t* out = nullptr;
  uint64_t outStride = 0;
  bool inkCut = false;
};

// Adds the run [a, b) of source pixels to the current row's coverage.
void addRun(Scaler& s, uint32_t a, uint32_t b) {
  const uint64_t inW = s.spec.inWidth, outW = s.spec.outWidth;
  const uint64_t p = a * outW, q = b * outW;
  const auto ja = static_cast<uint32_t>(p / inW), jb = static_cast<uint32_t>(q / inW);
  const auto offA = static_cast<uint32_t>(p % inW), offB = static_cast<uint32_t>(q % inW);
  if (ja == jb) {
    s.coverage[ja] += static_cast<uint32_t>(q - p);
  } else {
    s.coverage[ja] += static_cast<uint32_t>(inW - offA);
    for (uint32_t j = ja + 1; j < jb; ++j) s.coverage[j] += static_cast<uint32_t>(inW);
    if (offB != 0) s.coverage[jb] += offB;
  }
  // Runs come left to right: only columns past the last listed are new.
  const uint32_t last = (ja == jb || offB != 0) ? jb : jb - 1;
  uint32_t j = ja;
  if (!s.columns.empty() && s.columns.back() >= j) j = s.columns.back() + 1;
  for (; j <= last; ++j) s.columns.push_back(j);
  s.runs.push_back(a);
  s.runs.push_back(b);
}

// Cuts a source row into runs of black and adds them up.
void gatherRow(Scaler& s, const uint8_t* row) {
  const uint32_t width = s.spec.inWidth;
  const uint64_t stride = packedStride(width);
  bool inRun = false;
  uint32_t runStart = 0;
  for (uint64_t byte = 0; byte < stride; byte += 8) {
    uint64_t word = 0;
    const uint64_t n = stride - byte < 8 ? stride - byte : 8;
    for (uint64_t k = 0; k < n; ++k) word |= uint64_t{row[byte + k]} << (56 - 8 * k);
    const auto base = static_cast<uint32_t>(byte * 8);
    // Padding bits past the last pixel are not pixels.
    if (uint64_t{base} + 64 > width) word &= ~(~uint64_t{0} >> (width - base));
    if (!inRun && word == 0) continue;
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

// Settles the current source row across: the columns covered by half or
// more, and for each run shorter than a column with no black column at or
// beside its own, the column holding its centre. Clears the coverage.
void settleAcross(Scaler& s) {
  const uint64_t inW = s.spec.inWidth, outW = s.spec.outWidth;
  for (size_t k = 0; k < s.runs.size(); k += 2) {
    const uint64_t a = s.runs[k], b = s.runs[k + 1];
    if ((b - a) * outW >= inW) continue;
    const uint64_t first = a * outW / inW, last = (b * outW - 1) / inW;
    const uint64_t from = first > 0 ? first - 1 : 0, to = last + 1 < outW ? last + 1 : last;
    bool near = false;
    for (uint64_t j = from; j <= to && !near; ++j) near = 2 * uint64_t{s.coverage[j]} >= inW;
    if (!near) s.coverage[(a + b) * outW / (2 * inW)] = static_cast<uint32_t>(inW);
  }
  s.dark.clear();
  for (uint32_t j : s.columns) {
    if (2 * uint64_t{s.coverage[j]} >= inW) s.dark.set(j);
    s.coverage[j] = 0;
  }
}

// Follows the runs down each column (source rows black across it) and marks
// the output pixel holding the centre of each run shorter than an output
// row. `last`: the current source row y is the page's last, where every run
// ends.
void followRunsDown(Scaler& s, uint32_t y, bool last) {
  const uint64_t inR = s.spec.inRows, outR = s.spec.outRows;
  auto endRuns = [&](size_t w, uint64_t ended, uint64_t end) {
    for (; ended != 0; ended &= ended - 1) {
      const auto j = static_cast<uint32_t>(w * 64 + static_cast<uint64_t>(__builtin_ctzll(ended)));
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
      s.downStart[w * 64 + static_cast<uint64_t>(__builtin_ctzll(started))] = y;
    s.downRun.words[w] = last ? 0 : now;
    if (last) endRuns(w, now, uint64_t{y} + 1);
  }
}

// Adds `overlap` (of the current source row with an output row, in units)
// to the output row's columns black across the source row.
void addDown(Scaler& s, OutputRow& row, uint32_t overlap) {
  for (size_t w = 0; w < s.dark.words.size(); ++w) {
    uint64_t bits = s.dark.words[w];
    if (bits == 0) continue;
    row.touched.words[w] |= bits;
    for (; bits != 0; bits &= bits - 1) row.length[w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits))] += overlap;
  }
}

// Thresholds output row i into the output and clears its state.
void finishRow(Scaler& s, uint32_t i, OutputRow& row) {
  uint8_t* dst = s.out + uint64_t{i} * s.outStride;
  memset(dst, 0, s.outStride);
  const uint64_t inR = s.spec.inRows;
  const int64_t pageWidth = s.spec.pageWidth;
  for (size_t w = 0; w < row.touched.words.size(); ++w) {
    const uint64_t kept = row.kept.words[w];
    for (uint64_t bits = row.touched.words[w]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<uint32_t>(__builtin_ctzll(bits));
      const auto j = static_cast<uint32_t>(w * 64 + bit);
      const bool black = 2 * uint64_t{row.length[j]} >= inR || ((kept >> bit) & 1u);
      row.length[j] = 0;
      if (!black) continue;
      const int64_t column = int64_t{j} + s.spec.left;
      if (column < 0 || column >= pageWidth) {
        s.inkCut = true;
        continue;
      }
      dst[column / 8] |= static_cast<uint8_t>(0x80u >> (column % 8));
    }
  }
  row.touched.clear();
  row.kept.clear();
}

}  // namespace

bool scalePage(const ScaleSpec& spec, const uint8_t* in, uint8_t* out, bool* inkCut) {
  if (spec.inWidth == 0 || spec.inRows == 0 || spec.outWidth == 0 || spec.outRows == 0 || spec.pageWidth == 0)
    return false;
  if (spec.inWidth > kMaxWidth || spec.outWidth > kMaxWidth || spec.pageWidth > kMaxWidth || spec.inRows > kMaxRows ||
      spec.outRows > kMaxRows)
    return false;
  if (!ratioAccepted(spec.inWidth, spec.outWidth) || !ratioAccepted(spec.inRows, spec.outRows)) return false;

  Scaler s;
  s.spec = spec;
  s.coverage.assign(spec.outWidth, 0);
  s.columns.reserve(spec.outWidth);
  s.dark.resize(spec.outWidth);
  s.downRun.resize(spec.outWidth);
  s.downStart.assign(spec.outWidth, 0);
  for (OutputRow& row : s.rows) {
    row.length.assign(spec.outWidth, 0);
    row.touched.resize(spec.outWidth);
    row.kept.resize(spec.outWidth);
  }
  s.out = out;
  s.outStride = packedStride(spec.pageWidth);

  const uint64_t inStride = packedStride(spec.inWidth);
  const uint64_t inR = spec.inRows, outR = spec.outRows;
  // Shrinking, a run down shorter than an output row marks the row of its
  // centre when it ends, which is seen one source row later; it ends less
  // than half a row past its centre's row. So output row i is written only
  // once row i + 1 is complete and the next source row has ended its runs.
  // Growing, every run is an output row long or more, and a row is written
  // once complete.
  const bool shrinking = outR < inR;
  uint64_t complete = 0;  // output rows complete
  uint64_t written = 0;   // output rows written
  for (uint32_t y = 0; y < spec.inRows; ++y) {
    s.columns.clear();
    s.runs.clear();
    gatherRow(s, in + uint64_t{y} * inStride);
    settleAcross(s);
    followRunsDown(s, y, y + 1 == spec.inRows);
    for (; written + 1 < complete; ++written) finishRow(s, static_cast<uint32_t>(written), s.rows[written % 3]);
    // Source row y spans [y, y + 1) * outR units down, output row i
    // [i, i + 1) * inR.
    const uint64_t top = y * outR, bottom = top + outR;
    for (uint64_t i = top / inR; i * inR < bottom; ++i) {
      const uint64_t from = i * inR > top ? i * inR : top;
      const uint64_t to = (i + 1) * inR < bottom ? (i + 1) * inR : bottom;
      addDown(s, s.rows[i % 3], static_cast<uint32_t>(to - from));
      if ((i + 1) * inR > bottom) continue;
      complete = i + 1;
      if (!shrinking) finishRow(s, static_cast<uint32_t>(i), s.rows[i % 3]), written = complete;
    }
  }
  for (; written < outR; ++written) finishRow(s, static_cast<uint32_t>(written), s.rows[written % 3]);
  if (inkCut != nullptr) *inkCut = s.inkCut;
  return true;
}
