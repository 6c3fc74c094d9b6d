// Scaling a grey page by area, in integers, streamed a source row at a time:
// every output pixel is the exact area-weighted mean of the source it
// covers, rounded half up, the same bytes on every machine.
//
// Coordinates, as for the bilevel scaler: along each axis the source and the
// output have the same length, counted in units of 1/(in * out) of it, so a
// source pixel is `out` units long, an output pixel `in` units, and the
// overlaps of the source pixels with an output pixel are whole numbers that
// sum to exactly `in`. Output pixel j spans source positions
// [j, j + 1) * in/out; a scale of 1 copies the page.
//
// Down first, then across. Each source row is added, multiplied by its
// overlap with the output row being gathered, into one 32-bit sum per
// source column: a plain loop over bytes that the compiler runs many
// columns at a time, and the only work done for every source pixel. The
// first row of an output row is stored rather than added, so the gathered
// row is never cleared. A row whose `inRows` units are covered is then
// summed across, once per output row, in 64 bits, and each sum divided by
// inWidth x inRows: by a few weights a pixel where an output pixel meets at
// most 4 source columns (shrinking up to 3 times, and growing), by running
// totals beyond. Sizes are capped so that the sums fit: gathered at most
// 255 x 2^24, an output pixel's at most 255 x 2^44.
#include <algorithm>
#include <cstring>

#include "image/grey.h"
#include "image/simd.h"

#if FINEFAX_HAVE_AVX2_CODE
#include <immintrin.h>
#endif

namespace {

__extension__ typedef unsigned __int128 Wide;

// Divides sums by inWidth x inRows, rounded. Held in locals by the loops
// below: their stores are of bytes, which may alias anything, and would
// make the compiler read the scaler's fields again at every pixel.
struct Divide {
  uint64_t half, reciprocal;
  uint32_t shift;
  explicit Divide(const GreyScaler& s) : half(s.half), reciprocal(s.reciprocal), shift(s.shift - 64) {}
  uint8_t operator()(uint64_t sum) const {
    return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<Wide>(sum + half) * reciprocal >> 64) >> shift);
  }
};

#if FINEFAX_HAVE_AVX2_CODE
// acrossByTaps 8 output pixels at a time, for the pixels of whole blocks of
// 8; returns how many it did. The 16 source columns from a block's first
// are loaded once and each tap's column picked out for each pixel by a
// permute, not loaded from where it lies; the sums, below 2^32, are divided
// by a 32-bit multiply (the high half), a subtraction and two shifts,
// exact for every 32-bit value (Granlund and Montgomery's method for a
// divisor whose multiplier needs 33 bits), as the 64-bit reciprocal is.
template <uint32_t kTaps>
__attribute__((target("avx2"))) uint32_t acrossBy8(const GreyScaler& s, uint8_t* dst) {
  const uint32_t* gathered = s.gathered.data();
  const uint32_t* firstX = s.firstX.data();
  const uint32_t* weights = s.tapWeights.data();
  const uint32_t outWidth = s.outWidth;
  const __m256i half = _mm256_set1_epi32(static_cast<int>(s.half));
  const __m256i magic = _mm256_set1_epi32(static_cast<int>(s.magic));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(s.magicShift));
  const __m256i seven = _mm256_set1_epi32(7);
  // The low byte of each 32-bit lane to the first 4 bytes of its half.
  const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                            12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const uint32_t whole = outWidth / 8 * 8;
  for (uint32_t j = 0; j < whole; j += 8) {
    const uint32_t base = firstX[j];
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gathered + base));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gathered + base + 8));
    __m256i at = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstX + j)),
                                  _mm256_set1_epi32(static_cast<int>(base)));
    __m256i sum = half;
    for (uint32_t k = 0; k < kTaps; ++k) {
      // Column `at` of the 16: the permutes read its low 3 bits.
      const __m256i column = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, at),
                                                _mm256_permutevar8x32_epi32(high, at), _mm256_cmpgt_epi32(at, seven));
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + uint64_t{k} * outWidth + j));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(column, w));
      at = _mm256_add_epi32(at, _mm256_set1_epi32(1));
    }
    // t = the high half of sum x magic; the mean is (t + (sum - t) / 2) >> magicShift.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sum, magic), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sum, 32), magic);
    const __m256i t = _mm256_blend_epi32(even, odd, 0xaa);
    const __m256i mean =
        _mm256_srl_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(_mm256_sub_epi32(sum, t), 1)), shift);
    const __m256i bytes = _mm256_shuffle_epi8(mean, lowBytes);
    const __m128i eight = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), eight);
  }
  return whole;
}
#endif

// Across by taps: output pixel j is the sum of kTaps source columns from
// firstX[j], each by its weight (0 past the pixel's last). The gathered row
// has kTaps columns of zeros past its end for the last pixels to read.
template <uint32_t kTaps>
void acrossByTaps(const GreyScaler& s, uint8_t* dst) {
  const Divide mean(s);
  const uint32_t* gathered = s.gathered.data();
  const uint32_t* firstX = s.firstX.data();
  const uint32_t outWidth = s.outWidth;
  uint32_t j = 0;
#if FINEFAX_HAVE_AVX2_CODE
  if (s.across8) j = acrossBy8<kTaps>(s, dst);
#endif
  const uint32_t* weights = s.weights.data() + uint64_t{j} * kTaps;
  for (; j < outWidth; ++j, weights += kTaps) {
    const uint32_t* g = gathered + firstX[j];
    uint64_t sum = 0;
    for (uint32_t k = 0; k < kTaps; ++k) sum += uint64_t{weights[k]} * g[k];
    dst[j] = mean(sum);
  }
}

// Across by running totals, for any ratio: with before[x] the sum of the
// columns left of x, everything left of an edge falling `part` units into
// column x is before[x] x outWidth + part x (before[x + 1] - before[x]),
// and an output pixel is the difference of its two edges. The totals may
// pass 2^64, but only their differences are used, and those are exact
// modulo 2^64.
void acrossByTotals(GreyScaler* s, uint8_t* dst) {
  const uint32_t* gathered = s->gathered.data();
  uint64_t* before = s->before.data();
  const uint32_t inWidth = s->inWidth;
  uint64_t total = 0;
  for (uint32_t x = 0; x < inWidth; ++x) {
    before[x] = total;
    total += gathered[x];
  }
  before[inWidth] = before[inWidth + 1] = total;  // the right edge reads one past
  const uint32_t* edgeX = s->edgeX.data();
  const uint32_t* edgePart = s->edgePart.data();
  const uint32_t outWidth = s->outWidth;
  const Divide mean(*s);
  uint64_t left = 0;  // everything left of output pixel j's left edge
  for (uint32_t j = 0; j < outWidth; ++j) {
    const uint32_t x = edgeX[j + 1];
    const uint64_t right = before[x] * outWidth + edgePart[j + 1] * (before[x + 1] - before[x]);
    dst[j] = mean(right - left);
    left = right;
  }
}

// Sums the gathered row across into the next output row, as means; the
// next source row added starts the gathered row afresh.
void emitRow(GreyScaler* s) {
  uint8_t* dst = s->out + uint64_t{s->rowsDone} * s->outWidth;
  if (!s->live) {
    // Every row it covers held one value only: so does it.
    std::memset(dst, s->flatValue, s->outWidth);
    ++s->rowsDone;
    s->covered = 0;
    s->flatTake = 0;
    return;
  }
  s->live = false;
  s->flatTake = 0;
  switch (s->taps) {
    case 2:
      acrossByTaps<2>(*s, dst);
      break;
    case 3:
      acrossByTaps<3>(*s, dst);
      break;
    case 4:
      acrossByTaps<4>(*s, dst);
      break;
    default:
      acrossByTotals(s, dst);
  }
  ++s->rowsDone;
  s->covered = 0;
}

// Adds (or, for an output row's first, stores) a source row times `take`
// into the gathered row. Kept out of line: inlined, GCC 12 loses sight of
// the 16-bit multiply. The one loop is built twice, plain (SSE2: 8 columns
// a multiply) and for AVX2 (16), and the machine's is run.
template <typename Take>
inline __attribute__((always_inline)) void addRowLoop(uint32_t* __restrict gathered, const uint8_t* __restrict row,
                                                      uint32_t width, Take take, bool first) {
  if (first) {
    for (uint32_t x = 0; x < width; ++x) gathered[x] = uint32_t(take) * uint32_t(Take(row[x]));
  } else {
    for (uint32_t x = 0; x < width; ++x) gathered[x] += uint32_t(take) * uint32_t(Take(row[x]));
  }
}

template <typename Take>
__attribute__((noinline)) void addRowPlain(uint32_t* __restrict gathered, const uint8_t* __restrict row,
                                           uint32_t width, Take take, bool first) {
  addRowLoop(gathered, row, width, take, first);
}

#if FINEFAX_HAVE_AVX2_CODE
template <typename Take>
__attribute__((noinline, target("avx2"))) void addRowAvx2(uint32_t* __restrict gathered,
                                                          const uint8_t* __restrict row, uint32_t width, Take take,
                                                          bool first) {
  addRowLoop(gathered, row, width, take, first);
}
#endif

template <typename Take>
void addRow(uint32_t* gathered, const uint8_t* row, uint32_t width, Take take, bool first) {
#if FINEFAX_HAVE_AVX2_CODE
  if (avx2Loops()) return addRowAvx2(gathered, row, width, take, first);
#endif
  addRowPlain(gathered, row, width, take, first);
}

}  // namespace

bool startGreyScale(GreyScaler* s, uint32_t inWidth, uint32_t inRows, uint32_t outWidth, uint32_t outRows,
                    uint8_t* out) {
  if (inWidth == 0 || inRows == 0 || outWidth == 0 || outRows == 0) return false;
  if (inWidth > kMaxScaleWidth || outWidth > kMaxScaleWidth || inRows > kMaxScaleRows || outRows > kMaxScaleRows) {
    return false;
  }
  if (!scaleRatioAccepted(inWidth, outWidth) || !scaleRatioAccepted(inRows, outRows)) return false;
  s->inWidth = inWidth;
  s->inRows = inRows;
  s->outWidth = outWidth;
  s->outRows = outRows;
  s->out = nullptr;  // set once every table is: until then a pushed row is ignored
  s->rowsPushed = 0;
  s->rowsDone = 0;
  s->covered = 0;
  s->live = false;
  s->flatTake = 0;
  // Edge j of the output is j x inWidth units from the left: in source
  // column j x inWidth / outWidth, that remainder into it. The last edge is
  // the page's right edge, at the start of a column past the page that
  // gathers nothing.
  s->noMemory = !s->edgeX.assign(uint64_t{outWidth} + 1, 0) || !s->edgePart.assign(uint64_t{outWidth} + 1, 0);
  if (s->noMemory) return false;
  for (uint32_t j = 0; j <= outWidth; ++j) {
    const uint64_t at = uint64_t{j} * inWidth;
    s->edgeX[j] = static_cast<uint32_t>(at / outWidth);
    s->edgePart[j] = static_cast<uint32_t>(at % outWidth);
  }
  // An output pixel spans inWidth / outWidth source columns and meets at
  // most one more than the whole columns that fit in it: up to 4, weights
  // a pixel are cheaper than running totals.
  const uint64_t spanned = (uint64_t{inWidth} + outWidth - 1) / outWidth + 1;
  s->taps = spanned <= 4 ? static_cast<uint32_t>(spanned) : 0;
  if (s->taps > 0) {
    s->noMemory = !s->firstX.assign(outWidth, 0) || !s->weights.assign(uint64_t{outWidth} * s->taps, 0);
    if (s->noMemory) return false;
    for (uint32_t j = 0; j < outWidth; ++j) {
      const uint64_t start = uint64_t{j} * inWidth;  // in units
      const uint64_t end = start + inWidth;
      s->firstX[j] = s->edgeX[j];
      for (uint32_t k = 0; k < s->taps; ++k) {
        const uint64_t x = s->edgeX[j] + k;
        const uint64_t from = std::max(start, x * outWidth);
        const uint64_t to = std::min(end, (x + 1) * outWidth);
        if (to > from) s->weights[uint64_t{j} * s->taps + k] = static_cast<uint32_t>(to - from);
      }
    }
  } else {
    s->noMemory = !s->before.assign(uint64_t{inWidth} + 2, 0);
    if (s->noMemory) return false;
  }
  // 16 columns past the end: 8 pixels at a time read 16 from their first.
  s->noMemory = !s->gathered.assign(uint64_t{inWidth} + 16, 0);
  if (s->noMemory) return false;
  // n / total for every n below 2^52 (255 x total and a half at most) as
  // n x reciprocal >> shift, exactly: with shift at least 52 + ceil(log2
  // total) and reciprocal = floor(2^shift / total) + 1, the excess of the
  // product over n / total stays below 1 / total, too little to reach the
  // next integer. A shift of 64 or more keeps it to the product's high word;
  // the reciprocal still fits in 64 bits (below 2^63 + 2, or 2^53 + 1) for
  // every total but 1, where 2^64 - 1 serves with n one more.
  const uint64_t total = uint64_t{inWidth} * inRows;
  uint32_t log = 0;
  while ((uint64_t{1} << log) < total) ++log;
  s->half = total / 2;
  if (total == 1) {
    s->shift = 64;
    s->reciprocal = UINT64_MAX;
    s->half = 1;
  } else {
    s->shift = std::max<uint32_t>(64, 52 + log);
    s->reciprocal = static_cast<uint64_t>((Wide{1} << s->shift) / total) + 1;
  }
  s->across8 = false;
  if (s->taps > 0 && total >= 2 && 255 * total + total / 2 <= UINT32_MAX && avx2Loops()) {
    // Every sum, and the half added to it, within 32 bits; 8 pixels
    // reading 16 columns at most from their first.
    bool fits = true;
    for (uint32_t j = 0; j + 8 <= outWidth && fits; j += 8) fits = s->firstX[j + 7] + s->taps - s->firstX[j] <= 16;
    if (fits) {
      s->noMemory = !s->tapWeights.assign(uint64_t{outWidth} * s->taps, 0);
      if (s->noMemory) return false;
      for (uint32_t j = 0; j < outWidth; ++j)
        for (uint32_t k = 0; k < s->taps; ++k)
          s->tapWeights[uint64_t{k} * outWidth + j] = s->weights[uint64_t{j} * s->taps + k];
      // n / total = (t + (n - t) / 2) >> (log - 1), t the high half of n x
      // magic, with magic = 2^32 (2^log - total) / total + 1 (total at most
      // 2^24, so log - 1 is below 32).
      s->magic = static_cast<uint32_t>((uint64_t{1} << 32) * ((uint64_t{1} << log) - total) / total + 1);
      s->magicShift = log - 1;
      s->across8 = true;
    }
  }
  s->out = out;
  return true;
}

void pushGreyRow(GreyScaler* s, const uint8_t* row) {
  if (s->rowsPushed >= s->inRows || s->out == nullptr) return;
  // This source row spans [y, y + 1) * outRows units; each output row it
  // meets takes its overlap.
  const uint32_t inWidth = s->inWidth;
  const uint32_t inRows = s->inRows;
  uint32_t* gathered = s->gathered.data();
  // A row of one value (paper between lines of text, margins) is only
  // counted while the output row has seen nothing else; an output row made
  // of such rows alone is that value, and is neither gathered nor summed
  // across. So a page costs by its rows with something on them.
  const bool flat = inWidth == 1 || std::memcmp(row, row + 1, inWidth - 1) == 0;
  uint32_t left = s->outRows;  // units of this source row not yet given out
  while (left > 0 && s->rowsDone < s->outRows) {
    const uint32_t take = std::min(left, inRows - s->covered);
    if (flat && !s->live && (s->flatTake == 0 || s->flatValue == row[0])) {
      s->flatValue = row[0];
      s->flatTake += take;
    } else {
      bool first = !s->live;
      if (first && s->flatTake > 0) {  // the rows of one value above, added now
        const uint32_t sum = s->flatTake * s->flatValue;
        std::fill(gathered, gathered + inWidth, sum);
        s->flatTake = 0;
        first = false;
      }
      s->live = true;
      if (take > UINT16_MAX) {
        addRow(gathered, row, inWidth, take, first);
      } else {
        // 16 x 16 bits into 32, which the processor multiplies eight
        // columns at a time; 32 x 32 takes it several steps for four.
        addRow(gathered, row, inWidth, static_cast<uint16_t>(take), first);
      }
    }
    s->covered += take;
    left -= take;
    if (s->covered == inRows) emitRow(s);
  }
  ++s->rowsPushed;
}
