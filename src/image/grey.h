// Page work on grey pages: scaling by area, turning, and making a grey page
// bilevel as a fax reader needs it. It knows nothing of TIFF: the page reader
// turns whatever it decodes into grey rows and calls these.
//
// Grey is 8-bit luminance, 0 black to 255 white; a page is `rows` rows of
// `width` bytes, one after the other. The stages and where they live:
//   grey_scale.cc     area scaling of a streamed source page (GreyScaler)
//   grey_turn.cc      TIFF orientations and quarter turns of whole pages
//   grey_binarize.cc  background, text threshold, the stages in order
//   grey_photo.cc     photo areas, the paper under them, halftone
//   grey_tiles.cc     the tile grids those stages share
//
// Everything here is integer arithmetic: the same input gives the same bytes
// on every machine.
#ifndef FINEFAX_GREY_H
#define FINEFAX_GREY_H

#include <cstdint>

#include "image/buffer.h"

#include "image/bilevel.h"

// Streams a source page through an area scaler: each output pixel is the
// exact area-weighted mean of the source it covers (rounded half up), both
// axes shrinking or growing independently (ratios up to 256). It holds only
// the source row being added and one output row being gathered, never the
// whole source. Fill it with startGreyScale, then push every source row.
struct GreyScaler {
  uint32_t inWidth = 0;             // source pixels across
  uint32_t inRows = 0;              // source rows
  uint32_t outWidth = 0;            // output pixels across
  uint32_t outRows = 0;             // output rows
  uint8_t* out = nullptr;           // caller's page, outRows x outWidth
  uint32_t rowsPushed = 0;          // source rows added so far
  uint32_t rowsDone = 0;            // output rows written so far
  uint32_t covered = 0;             // units of the gathered row covered so far (of inRows)
  bool live = false;                // the gathered row holds the rows added to it
  uint32_t flatTake = 0;            // else, units so far, all of rows of the one value flatValue
  uint8_t flatValue = 0;
  uint64_t half = 0;                // dividing by inWidth x inRows, rounded: this added,
  uint64_t reciprocal = 0;          // times this,
  uint32_t shift = 0;               // shifted down this far
  Buffer<uint32_t> edgeX;      // per output column edge (outWidth + 1): the source column it falls in
  Buffer<uint32_t> edgePart;   // and how far into it, in units
  uint32_t taps = 0;           // source columns an output pixel reads across (2 to 4), 0: by totals
  Buffer<uint32_t> firstX;     // by taps: per output column, its first source column
  Buffer<uint32_t> weights;    // by taps: per output column, each tap's overlap (0 past its last)
  Buffer<uint64_t> before;     // by totals: per source column and two past, the gathered sums left of it
  Buffer<uint32_t> gathered;   // the output row being gathered, per source column (sums of units), 16 more 0
  // Across 8 output pixels at a time (AVX2), when the sums fit 32 bits and
  // 8 pixels read at most 16 source columns; else none of these is set.
  bool across8 = false;
  Buffer<uint32_t> tapWeights;  // weights by tap: tap k of every output column, then tap k + 1
  uint32_t magic = 0;           // dividing a 32-bit sum by inWidth x inRows: this multiplier,
  uint32_t magicShift = 0;      // this shift
  bool noMemory = false;       // startGreyScale failed for want of memory
};

// Sets `s` up to scale an inWidth x inRows source into `out`, which receives
// outRows rows of outWidth bytes, each written as soon as the source rows it
// covers are pushed (all of it once every row is pushed). Returns false,
// writing nothing, on a zero size, a width above 2^20, a length above 2^24
// or a ratio beyond 256, and when memory for its tables is short (then with
// s->noMemory set).
bool startGreyScale(GreyScaler* s, uint32_t inWidth, uint32_t inRows, uint32_t outWidth, uint32_t outRows,
                    uint8_t* out);

// Adds the next source row (inWidth bytes; rows 0, 1, ... in order). Rows
// past the last are ignored.
void pushGreyRow(GreyScaler* s, const uint8_t* row);

// Makes a page stored in TIFF Orientation `orientation` upright, as
// orientPage() in bilevel.h does for packed pages: for 5 to 8 `out` is `rows`
// wide and `width` long; 1 and values outside 1..8 copy. `in` and `out` do
// not overlap; `out` is written whole.
void orientGreyPage(const uint8_t* in, uint32_t width, uint32_t rows, uint16_t orientation, uint8_t* out);

// Turns a page a quarter: left (counter-clockwise, its top comes to the left
// edge) or right (clockwise, its top comes to the right edge). `out` is
// `rows` wide and `width` long; `in` and `out` do not overlap.
void turnGreyPage(const uint8_t* in, uint32_t width, uint32_t rows, bool right, uint8_t* out);

enum class GreyMode {
  Auto,  // text and line art made solid, continuous-tone areas halftoned
  Text,  // the whole page as text: never halftoned
  Photo  // the whole page halftoned
};

struct GreyStats {
  uint64_t pixels = 0;     // pixels of the page
  uint64_t halftoned = 0;  // of them, pixels in areas taken as photos and halftoned
  bool whole = false;      // the page was halftoned whole, as a photograph (or under GreyMode::Photo)
};

// Makes `grey` (width x rows, left as it is) bilevel into `out`: rows of
// packedStride(width) bytes, the leftmost pixel in the most significant bit,
// 1 = black, padding bits 0, written whole. The paper and light tints come
// out white whatever their shade, text and line art solid, continuous-tone
// areas halftoned in a line screen. `stats` (when not null) is filled.
// Allocates at most a few times the grey page; returns false, with `out`
// unspecified, only when that memory cannot be had.
// `halve`: `grey` is at twice the output's resolution down (rows even) and
// `out` has rows / 2 rows: the page is made bilevel at its own rows, which
// are then taken in pairs so that strokes one row thick are kept (what a
// page at 98 lines per inch loses when its grey is scaled straight there).
// `enlarged`: the page was scaled up to fax size, and its thin strokes,
// spread pale over several pixels, are kept by their middles.
// `levelled`: the page's lean is to be measured and levelled once it is
// bilevel (-f), so under `halve` a page whose lines lean evenly has its
// rows paired as they lie.
bool binarizeGreyPage(const uint8_t* grey, uint32_t width, uint32_t rows, GreyMode mode, uint8_t* out,
                      GreyStats* stats, bool halve = false, bool enlarged = false, bool levelled = false);

#endif  // FINEFAX_GREY_H
