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
// Two passes. Across, each source row is made outWidth sums: an output
// column adds its first and last source pixels by their overlap and those
// between by `outWidth` each (the sum of a run, multiplied once). Down, the
// sums of each source row are added into the output row being gathered by
// its overlap with that row; a row is written when its `inRows` units are
// covered, divided by inWidth x inRows. Sizes are capped so that every sum
// fits: across at most 255 x 2^20, gathered at most 255 x 2^44.
#include <algorithm>

#include "image/grey.h"

namespace {

// Writes the gathered row as means and clears it for the next.
void emitRow(GreyScaler* s) {
  const uint64_t total = uint64_t{s->inWidth} * s->inRows;
  const uint64_t half = total / 2;
  uint8_t* dst = s->out + uint64_t{s->rowsDone} * s->outWidth;
  uint64_t* sums = s->gathered.data();
  const uint32_t outWidth = s->outWidth;
  for (uint32_t j = 0; j < outWidth; ++j) {
    dst[j] = static_cast<uint8_t>((sums[j] + half) / total);
    sums[j] = 0;
  }
  ++s->rowsDone;
  s->covered = 0;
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
  s->out = out;
  s->rowsPushed = 0;
  s->rowsDone = 0;
  s->covered = 0;
  s->firstX.resize(outWidth);
  s->lastX.resize(outWidth);
  s->firstPart.resize(outWidth);
  s->lastPart.resize(outWidth);
  for (uint32_t j = 0; j < outWidth; ++j) {
    const uint64_t start = uint64_t{j} * inWidth;  // in units
    const uint64_t end = start + inWidth;
    const uint64_t x0 = start / outWidth;
    const uint64_t x1 = (end - 1) / outWidth;
    s->firstX[j] = static_cast<uint32_t>(x0);
    s->lastX[j] = static_cast<uint32_t>(x1);
    s->firstPart[j] = static_cast<uint32_t>(std::min(end, (x0 + 1) * outWidth) - start);
    s->lastPart[j] = x1 > x0 ? static_cast<uint32_t>(end - x1 * outWidth) : 0;
  }
  s->across.assign(outWidth, 0);
  s->gathered.assign(outWidth, 0);
  return true;
}

void pushGreyRow(GreyScaler* s, const uint8_t* row) {
  if (s->rowsPushed >= s->inRows || s->out == nullptr) return;
  const uint32_t outWidth = s->outWidth;
  // Everything in locals: the stores below would otherwise make the
  // compiler read the scaler's fields again at every column.
  uint32_t* across = s->across.data();
  const uint32_t* firstX = s->firstX.data();
  const uint32_t* lastX = s->lastX.data();
  const uint32_t* firstPart = s->firstPart.data();
  const uint32_t* lastPart = s->lastPart.data();
  for (uint32_t j = 0; j < outWidth; ++j) {
    const uint32_t x0 = firstX[j];
    const uint32_t x1 = lastX[j];
    uint32_t sum = firstPart[j] * row[x0];
    if (x1 > x0) {
      uint32_t middle = 0;
      for (uint32_t x = x0 + 1; x < x1; ++x) middle += row[x];
      sum += middle * outWidth + lastPart[j] * row[x1];
    }
    across[j] = sum;
  }

  // Down: this source row spans [y, y + 1) * outRows units; each output row
  // it meets takes its overlap.
  const uint32_t inRows = s->inRows;
  uint32_t left = s->outRows;  // units of this source row not yet given out
  uint64_t* gathered = s->gathered.data();
  while (left > 0 && s->rowsDone < s->outRows) {
    // 32 x 32 bits into 64: one multiply the compiler can do for several
    // columns at once.
    const uint32_t take = std::min(left, inRows - static_cast<uint32_t>(s->covered));
    for (uint32_t j = 0; j < outWidth; ++j) gathered[j] += uint64_t{take} * across[j];
    s->covered += take;
    left -= take;
    if (s->covered == inRows) emitRow(s);
  }
  ++s->rowsPushed;
}
