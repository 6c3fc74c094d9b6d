// The two-level rule, followed as a grey page's rows come: a page that shows
// at most two values, the darker of them ink, is a bilevel page in a wider
// form (8-bit grey, RGB, a palette of two) and is kept as its 1-bit twin
// rather than made grey and thresholded; its thinnest strokes would be lost
// in grey. It knows nothing of TIFF: the page builder owns the twin's memory
// and hands the rows over.
#ifndef FINEFAX_IMAGE_TWO_LEVEL_H
#define FINEFAX_IMAGE_TWO_LEVEL_H

#include <cstdint>

#include "image/grey.h"

// The page as its 1-bit twin, kept only while the page has shown at most two
// values. Bits mark pixels other than the first value seen; once both are
// known, finish() makes the darker black.
struct TwoLevel {
  bool possible = false;
  // The twin is held (else only whether the page has two levels is
  // followed: a page too large for its twin, scaled in grey meanwhile).
  bool recording = false;
  bool oneBit = false;  // one sample of 1 bit: a bilevel page, tiled
  int first = -1;
  int second = -1;
  uint32_t width = 0;
  uint64_t stride = 0;      // packedStride(width)
  uint8_t* twin = nullptr;  // the caller's rows x stride bytes, while recording

  // Row `row` of `width` grey pixels: its bits stored into the twin while
  // the page may still be two-level. The rows above stay as they were once
  // a third value is seen, for replay().
  void feed(const uint8_t* grey, uint32_t row);

  // True when the page is a bilevel page in a wider form: two levels, the
  // darker ink (any 1-bit page).
  bool twoLevels() const;

  bool twinHeld() const { return possible && recording; }

  // Rebuilds rows 0 to rows - 1, the rows seen before the page showed a
  // third value, as grey (`row` is `width` bytes of scratch), into
  // `scaler`. The caller may let the twin go after it.
  void replay(uint32_t rows, uint8_t* row, GreyScaler* scaler) const;

  // True when the twin of `rows` rows is the page, then turned 1 = black;
  // false when it is not one of two levels. Half of 255 and above is not
  // dark enough to be ink: a light tint on white is a grey page, and so is
  // a blank one (the grey work makes it white paper).
  bool finish(uint32_t rows);
};

#endif  // FINEFAX_IMAGE_TWO_LEVEL_H
