// Page work on packed bilevel rows: turning and mirroring whole pages, and
// scaling a page to another size by area coverage. It knows nothing of TIFF:
// the page reader decides what a page needs and calls these.
//
// Rows are packed as libtiff's scanline interface packs 1-bit pixels: eight
// to a byte, the leftmost pixel in the most significant bit, 1 = black. A
// page is `rows` rows of stride(width) bytes, one after the other. Bits past
// the last pixel of an input row are ignored; in an output row they are 0.
//
// Everything here is integer arithmetic: the same input gives the same bytes
// on every machine. Nothing allocates more than a few rows' worth beyond the
// buffers the caller passes, and nothing fails once its sizes are accepted.
#ifndef FINEFAX_BILEVEL_H
#define FINEFAX_BILEVEL_H

#include <cstdint>

#include "image/orientation.h"

// What either scaler (packed or grey) accepts: no page of any use is larger
// or scaled further, a scaler's state stays a few rows, and its sums stay far
// inside 64 bits.
constexpr uint32_t kMaxScaleWidth = 1u << 20;
constexpr uint32_t kMaxScaleRows = 1u << 24;
constexpr uint32_t kMaxScaleRatio = 256;

// True when `in` and `out` are within kMaxScaleRatio of each other.
constexpr bool scaleRatioAccepted(uint32_t in, uint32_t out) {
  return uint64_t{in} <= uint64_t{out} * kMaxScaleRatio && uint64_t{out} <= uint64_t{in} * kMaxScaleRatio;
}

// Bytes in a packed row of `width` pixels.
constexpr uint64_t packedStride(uint32_t width) { return (uint64_t{width} + 7) / 8; }

// Makes a page stored in TIFF Orientation `orientation` (1 to 8: where its
// row 0 and column 0 lie) upright: `in` is the page as stored, `width` x
// `rows`; `out` receives the upright page, which for orientations 5 to 8 is
// `rows` pixels wide and `width` rows long (stride of that width). `in` and
// `out` do not overlap; `out` is written whole. Orientation 1 and values
// outside 1..8 copy the page as it is.
void orientPage(const uint8_t* in, uint32_t width, uint32_t rows, uint16_t orientation, uint8_t* out);


// Turns a page a quarter turn counter-clockwise, so that its top comes to
// the left edge (a landscape page laid on portrait paper): `out` is `rows`
// pixels wide and `width` rows long. `in` and `out` do not overlap.
void turnLeft(const uint8_t* in, uint32_t width, uint32_t rows, uint8_t* out);

// Turns a page a quarter turn clockwise, so that its top comes to the right
// edge (for media that is turned the other way when printed): `out` is
// `rows` pixels wide and `width` rows long. `in` and `out` do not overlap.
void turnRight(const uint8_t* in, uint32_t width, uint32_t rows, uint8_t* out);

// Where a scaled page goes: the source (inWidth x inRows) becomes an image
// of outWidth x outRows pixels whose left edge stands at output column
// `left` of rows pageWidth pixels wide. Columns of the image that fall
// outside [0, pageWidth) are cut off (a trim of white margin); columns of the
// output row outside the image stay white.
struct ScaleSpec {
  uint32_t inWidth = 0;    // source pixels across
  uint32_t inRows = 0;     // source rows
  uint32_t outWidth = 0;   // pixels across the source becomes
  uint32_t outRows = 0;    // rows the source becomes
  uint32_t pageWidth = 0;  // pixels in an output row
  int32_t left = 0;        // output column of the image's left edge
};

// Scales `in` (scale.inRows rows of packedStride(scale.inWidth) bytes) into
// `out` (scale.outRows rows of packedStride(scale.pageWidth) bytes, written
// whole). Both axes may shrink or grow, independently (up to 256 times).
//
// Pixel centres: on each axis the source and the image have the same length,
// so output pixel j spans source positions [j, j + 1) * in/out and its
// centre lies at (j + 1/2) * in/out; a scale of 1 copies the page.
//
// The rule: an output pixel is black when black covers at least half of its
// area, measured exactly on both axes at once. Strokes thinner than a pixel,
// which may cover none by half, are kept: a run of black across a source row
// shorter than one output pixel covers the pixel of its centre whole, unless
// a pixel beside it is black across already; a run down a column (of source
// rows read across that way) shorter than one output pixel keeps the pixel of
// its centre; and a pixel covered a quarter or more (in a column dark in one
// of its source rows) is black where the black among its 8 neighbours would
// otherwise be in two pieces, or none. So black areas keep their size, their
// corners fall where the area puts them, and a 1-pixel line at any angle
// keeps a pixel across, without gaps, however far it shrinks or grows.
//
// Returns false, writing nothing, when a size is 0, a width above 2^20, a
// length above 2^24 or a ratio beyond 256, and when memory for its rows of
// state is short (then with *noMemory set, when not null); *inkCut (when
// not null) is set when black fell in the columns that were cut off.
bool scalePage(const ScaleSpec& scale, const uint8_t* in, uint8_t* out, bool* inkCut, bool* noMemory = nullptr);

// Scales `in` by `scale` as scalePage does, but to half the rows of a page
// scaled first to twice as many (`twice`: 2 * scale.outRows rows of
// packedStride(scale.pageWidth) bytes, the caller's, overwritten), whose rows
// are then taken in pairs: a fax page at 98 lines per inch made from the same
// page at 196. Where the two rows of a pair agree, the pixel is theirs.
// Where one is black, the pixel is black when that black would otherwise
// vanish (one row thick; two rows straddling two pairs, in the upper one
// unless the lower keeps it), and otherwise when the page covers the pixel
// by 3/8 of its area, or by 5/8 where the white beside it is a gap of 3 rows
// or less (which the black would close). Used where the page is at least
// twice as long as the output (pairedScaleApplies); arguments and return as
// scalePage's, with *inkCut from the page at twice the rows.
bool scalePagePaired(const ScaleSpec& scale, const uint8_t* in, uint8_t* twice, uint8_t* out, bool* inkCut,
                     bool* noMemory = nullptr);

// Whether scalePagePaired takes `scale`: its source has at least twice the
// output's rows, and twice the output's rows is still a length accepted.
constexpr bool pairedScaleApplies(const ScaleSpec& scale) {
  return scale.outRows > 0 && uint64_t{scale.inRows} >= 2 * uint64_t{scale.outRows} &&
         2 * uint64_t{scale.outRows} <= kMaxScaleRows;
}

// bilevel_place.cc

// Copies a packed image `width` pixels wide and `rows` long into rows of
// `pageWidth` pixels (packedStride(pageWidth) bytes each, written whole),
// its left edge at column `left` (negative: its first columns cut off);
// what falls outside the page is cut off, and *inkCut says whether any of
// it was black. The image's padding bits are 0; the page's are left 0.
void placeImage(const uint8_t* image, uint32_t width, uint32_t rows, uint32_t pageWidth, int32_t left,
                uint8_t* page, bool* inkCut);

// bilevel_dither.cc

// Redraws the areas of `out`, the page scalePage made of `in` by `scale`,
// where `in` is dithered finer than the scaled page can show (a halftoned
// photo in a black-and-white scan, whose every dot the scaler keeps, so
// that it comes out nearly solid black): each such pixel becomes the grey
// of the source round it, halftoned by the photos' screen (line_screen.h).
// Everything else is left to the bit. Returns the output pixels redrawn; 0 when the
// page is not shrunk, shrunk over 16 times, too long to look at, or memory
// is short.
uint64_t redrawDitheredAreas(const ScaleSpec& scale, const uint8_t* in, uint8_t* out);

// group3_cost.cc

// Bits Group 3 one-dimensional coding (an EOL before each row, no fill bits)
// spends on `rows` rows of `width` pixels at `page`, from above: never less
// than libtiff's encoder writes, and at most some two and a half times as
// much (a white row of 1728 pixels: 62 bits counted, 29 written; a row of
// 1-pixel runs: 10.2 bits a pixel counted, 4.5 written).
uint64_t group3BitsBound(const uint8_t* page, uint32_t width, uint64_t rows);

// The same bound for the worst rows of that size (every pixel a run): what
// no page of the size can pass, known without reading it.
uint64_t group3BitsMost(uint32_t width, uint64_t rows);

// Runs of one colour in `rows` rows of `width` pixels, each row read from a
// white pixel before its first: what scaling a page costs goes with them.
uint64_t runsInPage(const uint8_t* page, uint32_t width, uint64_t rows);

// Bits the same coding spends at least on `rows` rows of `width` pixels,
// whatever they hold (all white is the cheapest).
uint64_t group3BitsFloor(uint32_t width, uint64_t rows);

#endif  // FINEFAX_BILEVEL_H
