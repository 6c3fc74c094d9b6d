// The halftone screen of the fax page's photos, shared by the grey
// binariser's photo areas (grey_photo.cc) and the dithered areas of a
// bilevel page redrawn in grey (bilevel_dither.cc), so that a photo looks
// the same whichever form it came in.
//
// A line screen: lines two rows apart, each drawn from dashes 4 pixels
// long that grow from one end, one row of the pair filled before the
// other. Group 3 codes a row as its runs, and a row of this screen has
// at most one black and one white run in 4 pixels whatever the tone, and
// long runs where the tone is half (one row black, the next white); error
// diffusion changes colour every pixel or two in mid tones. On a page of
// four photographs that is a third of Floyd-Steinberg's bytes, against
// Ghostscript's fax device's clustered screen two thirds, with the blurred
// photo closer to the original than either (bench/photo-pages.py). Lines
// 1/98 inch apart at fine resolution, 1/49 at normal: a 45-degree dot
// screen of 4 x 4 cells looks finer, but codes at normal resolution to more
// than Ghostscript's. Nine levels, 0 to 8 of the 8 pixels of a cell black;
// the darkest and lightest (below the first threshold, above the last) are
// solid, so that a photo's shadows and highlights are clean.
#ifndef FINEFAX_LINE_SCREEN_H
#define FINEFAX_LINE_SCREEN_H

#include <cstdint>

constexpr uint32_t kLineScreenWidth = 4;
constexpr uint8_t kLineScreen[2][kLineScreenWidth] = {{15, 47, 79, 111}, {143, 175, 207, 239}};

// The threshold at output row `y`, column `x`: a pixel whose grey (0 black
// to 255 white) is below it is black.
constexpr uint8_t lineScreenThreshold(uint64_t y, uint64_t x) { return kLineScreen[y % 2][x % kLineScreenWidth]; }

#endif  // FINEFAX_LINE_SCREEN_H
