// Spreading and smoothing the tile grids of grey_tiles.h.
#include "image/grey_tiles.h"

#include <algorithm>

namespace binarize {

namespace {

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

}  // namespace

// Replaces each cell by the largest (or smallest) within `reach` cells
// across and down. A window of reach r1 + r2 is one of r1 taken over one of
// r2, so the reach is made of passes of three cells `step` apart, steps of
// 1, 2, 4, ... : 5 passes for a reach of 16 instead of a window of 33.
// False, the grid unchanged, when memory is short.
bool spread(Grid* g, uint32_t reach, bool largest) {
  return largest ? spreadBy<true>(g, reach) : spreadBy<false>(g, reach);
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
    if (w < 3) {
      for (uint32_t x = 0; x < w; ++x) {
        out[x] = static_cast<uint16_t>(in[x] + (x > 0 ? in[x - 1] : 0) + (x + 1 < w ? in[x + 1] : 0));
      }
      continue;
    }
    // The edges apart, so that the cells between are one plain loop.
    out[0] = static_cast<uint16_t>(in[0] + in[1]);
    for (uint32_t x = 1; x + 1 < w; ++x) out[x] = static_cast<uint16_t>(in[x - 1] + in[x] + in[x + 1]);
    out[w - 1] = static_cast<uint16_t>(in[w - 2] + in[w - 1]);
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint16_t* here = &across[uint64_t{y} * w];
    const uint16_t* above = y > 0 ? here - w : nullptr;
    const uint16_t* below = y + 1 < h ? here + w : nullptr;
    const unsigned rowsTaken = 1u + (above ? 1u : 0u) + (below ? 1u : 0u);
    uint8_t* out = &g->cells[uint64_t{y} * w];
    const auto mean = [&](uint32_t x) {
      const unsigned n = rowsTaken * (1u + (x > 0 ? 1u : 0u) + (x + 1 < w ? 1u : 0u));
      const unsigned sum = here[x] + (above ? above[x] : 0u) + (below ? below[x] : 0u);
      out[x] = static_cast<uint8_t>((sum + n / 2) / n);
    };
    if (above == nullptr || below == nullptr || w < 3) {
      for (uint32_t x = 0; x < w; ++x) mean(x);
      continue;
    }
    // Inside the grid every cell is the mean of nine: a division by a
    // constant, which the compiler makes a multiply, many cells at a time.
    mean(0);
    for (uint32_t x = 1; x + 1 < w; ++x) {
      out[x] = static_cast<uint8_t>((unsigned{here[x]} + above[x] + below[x] + 4) / 9);
    }
    mean(w - 1);
  }
  return true;
}

}  // namespace binarize
