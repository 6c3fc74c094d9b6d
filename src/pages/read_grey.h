// The reader of every page that is not a bilevel page in strips: grey of 1
// to 16 bits, palette, RGB, CMYK, CIELab, YCbCr JPEG, in strips or tiles,
// tiled bilevel pages too. Rows are decoded one strip row (or one row of
// tiles) at a time, made 8-bit luminance (image/grey_rows.h), and streamed
// through the grey scaler onto the fax page; the page as stored is never
// held, only the output page and its grey.
//
// A page whose luminance takes at most two values, the darker below half, is
// a bilevel page in a wider form: it is built as its 1-bit twin would be,
// with or without -f. Any other page is made bilevel (image/grey.h) under
// -f, and refused without it.
#ifndef FINEFAX_READ_GREY_H
#define FINEFAX_READ_GREY_H

#include <cstdint>
#include <string>

#include "finefax.h"
#include "pages/fit_page.h"
#include "pages/page_checks.h"

// The most a page may hold at once: its buffers (the fax page in grey and
// bilevel, or its 1-bit twin) and what reading holds, one strip as libtiff
// reads it (whole, as stored, before it decodes a row) with a row or a band
// of planes decoded, or one row of tiles. A 600-dpi A4 colour page in
// ordinary strips takes some 13 MB; in a single Deflate strip it holds that
// strip, often more than the bound allows, and is refused.
constexpr uint64_t kMaxHeldBytes = uint64_t{64} << 20;

// Reading a page may always hold this much, whatever its buffers take.
constexpr uint64_t kMinReadingBytes = uint64_t{4} << 20;

// What reading the page came to.
struct GreyOutcome {
  uint32_t rowsLost = 0;     // did not decode: replaced by the row above (white at the top)
  uint32_t rowsDamaged = 0;  // decoded while libtiff complained, or in a Deflate strip whose data is damaged
  uint32_t rowsBeyond = 0;   // rows that hold something past the page's last, in its data: not converted
  bool beyondUnchecked = false;  // the run's budget ended before the data past the page did
  bool twoLevel = false;     // built as the page's 1-bit twin
  std::string form;          // "grey 8-bit", "RGB 16-bit with alpha", ... for -v
  std::string treatment;     // "text; 9 % halftoned", or "" when two-level
};

// True when the current page is read here rather than as a bilevel page:
// anything but one 1-bit sample per pixel, and tiled pages.
bool isGreyPage(uint16_t bitsPerSample, uint16_t samplesPerPixel, bool tiled);

// Builds the current page of `input` (as `g`, `compression` and
// `directory`, its entries as the file holds them, describe it)
// by `plan`: plan->outRows rows of packedStride(plan->outWidth) bytes,
// WhiteIsZero. The page is charged to the run's decoding budget first.
// Returns nullptr with *why set when the page cannot be converted: a form
// this reader does not take (named), too large, beyond the budget, no row
// decoded, not bilevel without -f. *plan may change as reimagePage changes
// it (a trim given up for a scale to fit).
TiffBuffer readGreyPage(TIFF* input, const PageGeometry& g, uint16_t compression, const DirectoryCheck& directory,
                        PagePlan* plan, GreyOutcome* outcome, std::string* why);

#endif  // FINEFAX_READ_GREY_H
