// The reader of every page that is not a bilevel page in strips: grey of 1
// to 16 bits, palette, RGB, CMYK, CIELab, YCbCr JPEG, in strips or tiles,
// tiled bilevel pages too. Rows are decoded one strip row (or one row of
// tiles) at a time, made 8-bit luminance (image/grey_rows.h), and streamed
// through the page builder (grey_page.h) onto the fax page; the page as
// stored is never held, only the output page and its grey.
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
#include "pages/grey_page.h"
#include "pages/page_checks.h"
#include "refusal.h"

// True when the current page is read here rather than as a bilevel page:
// anything but one 1-bit sample per pixel, and tiled pages.
bool isGreyPage(uint16_t bitsPerSample, uint16_t samplesPerPixel, bool tiled);

// Builds the current page of `input` (as `g`, `compression` and
// `directory`, its entries as the file holds them, describe it) by `plan`,
// WhiteIsZero: made in grey and made bilevel by `treatment` with `fit`
// (-f), else only when it shows two levels. *built gets the plan the page
// was built by (`plan`, or, when a trim would cut ink, scaledToFit of it),
// whose outRows rows of packedStride(outWidth) bytes it holds. The page is
// charged to the run's decoding budget first. Returns nullptr with *why set
// when the page cannot be converted: a form this reader does not take
// (named), too large, beyond the budget, no row decoded, or (kind
// NotBilevel, only without `fit`) of more than two levels.
TiffBuffer readGreyPage(TIFF* input, const PageGeometry& g, uint16_t compression, const DirectoryCheck& directory,
                        const PagePlan& plan, bool fit, GreyTreatment treatment, PagePlan* built,
                        GreyOutcome* outcome, Refusal* why);

#endif  // FINEFAX_READ_GREY_H
