// How a page stored in one of TIFF's eight orientations is made upright,
// as one table that the packed bilevel turns (bilevel_turn.cc) and the grey
// ones (grey_turn.cc) both follow, so that the two pixel forms cannot
// disagree about a corner.
#ifndef FINEFAX_IMAGE_ORIENTATION_H
#define FINEFAX_IMAGE_ORIENTATION_H

#include <cstdint>

// The move that makes a stored page upright: the upright pixel (y, x) is the
// stored pixel (r, c) where, without a transpose, r = y and c = x, and with
// one r = x and c = y (width and length swap); then r counts from the last
// row when rowsBackwards and c from the last column when columnsBackwards.
struct UprightMove {
  bool transpose;
  bool rowsBackwards;
  bool columnsBackwards;
};

// Indexed by the Orientation value (where the stored row 0 and column 0
// lie); 0 and values past 8 are read as 1, the page as it is.
constexpr UprightMove kUprightMoves[9] = {
    {false, false, false},  // 0: not an orientation; copied as it is
    {false, false, false},  // 1: row 0 at the top, column 0 at the left
    {false, false, true},   // 2: row 0 at the top, column 0 at the right (mirrored)
    {false, true, true},    // 3: row 0 at the bottom, column 0 at the right (half a turn)
    {false, true, false},   // 4: row 0 at the bottom, column 0 at the left (flipped)
    {true, false, false},   // 5: row 0 at the left, column 0 at the top (a transpose)
    {true, true, false},    // 6: row 0 at the right, column 0 at the top
    {true, true, true},     // 7: row 0 at the right, column 0 at the bottom
    {true, false, true},    // 8: row 0 at the left, column 0 at the bottom
};

constexpr UprightMove uprightMove(uint16_t orientation) {
  return orientation <= 8 ? kUprightMoves[orientation] : kUprightMoves[1];
}

// True when making the page upright turns it a quarter (5 to 8): width and
// length swap.
constexpr bool orientationSwapsAxes(uint16_t orientation) { return uprightMove(orientation).transpose; }

// The orientations a quarter turn of an upright page is read as: turning
// left puts the top row at the left column, as a reader does for a page
// stored with Orientation 8; turning right puts it at the right column (6).
constexpr uint16_t kTurnLeftOrientation = 8;
constexpr uint16_t kTurnRightOrientation = 6;

#endif
