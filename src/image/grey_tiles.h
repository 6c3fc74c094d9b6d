// The tile grids of a grey page being made bilevel, shared by the stages
// of grey_binarize.cc and grey_photo.cc: the page is cut into kTile x kTile
// tiles, and a grid holds a byte per tile. Internal to src/image/.
#ifndef FINEFAX_GREY_TILES_H
#define FINEFAX_GREY_TILES_H

#include <cstdint>

#include "image/buffer.h"

namespace binarize {

// A millimetre at fax resolution: small enough to follow a shadow, large
// enough that a tile of text holds paper between its strokes.
constexpr uint32_t kTile = 8;
// The darkest background a page is taken to have; below it, dividing would
// turn sensor noise into ink.
constexpr int kDarkestPaper = 24;

// A share num / den of a whole, compared without dividing.
struct Share {
  uint32_t num, den;
};

// A grid with one byte per tile. resize and copyFrom return false when
// memory is short.
struct Grid {
  uint32_t width = 0;
  uint32_t rows = 0;
  Buffer<uint8_t> cells;
  bool resize(uint32_t w, uint32_t h, uint8_t value) {
    width = w;
    rows = h;
    return cells.assign(uint64_t{w} * h, value);
  }
  bool copyFrom(const Grid& other) {
    width = other.width;
    rows = other.rows;
    return cells.copyFrom(other.cells);
  }
  uint8_t& at(uint32_t x, uint32_t y) { return cells[uint64_t{y} * width + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return cells[uint64_t{y} * width + x]; }
};

// Replaces each cell by the largest (or smallest) within `reach` cells
// across and down. A window of reach r1 + r2 is one of r1 taken over one of
// r2, so the reach is made of passes of three cells `step` apart, steps of
// 1, 2, 4, ... : 5 passes for a reach of 16 instead of a window of 33.
// False, the grid unchanged, when memory is short.
bool spread(Grid* g, uint32_t reach, bool largest);

// A 3 x 3 mean (fewer cells at the edges), so that the interpolated
// background has no creases: sums of three across, then of three of those
// down, each divided by the cells it took. False, the grid unchanged, when
// memory is short.
bool smooth(Grid* g);

// Walks the tiles of a w x h grid joined to `start` across or down, depth
// first, each once: join(from, to) says whether neighbour `to` of `from`
// belongs and, when it does, marks it taken (the caller has taken
// `start`); visit(i) is called as each tile is taken from the walk, and a
// false from it ends the walk. `stack` is scratch the caller keeps, so
// that walk after walk allocates nothing new. False when memory is short
// or visit said so.
template <class Join, class Visit>
bool walkTiles(uint32_t start, uint32_t w, uint32_t h, Buffer<uint32_t>* stack, Join join, Visit visit) {
  stack->clear();
  if (!stack->push(start)) return false;
  while (!stack->empty()) {
    const uint32_t i = stack->back();
    stack->pop();
    if (!visit(i)) return false;
    const uint32_t x = i % w, y = i / w;
    const uint32_t next[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i, y + 1 < h ? i + w : i};
    for (uint32_t n : next)
      if (join(i, n) && !stack->push(n)) return false;
  }
  return true;
}

}  // namespace binarize

#endif  // FINEFAX_GREY_TILES_H
