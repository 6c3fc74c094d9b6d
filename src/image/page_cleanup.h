// What a scanned or photographed page needs once it is a bilevel fax page,
// before it is sent: the scanner's dark border and a photo's dark surround
// made paper again, isolated specks of dust and show-through removed, and a
// page laid crooked on the glass levelled. Applied to every page drawn anew
// on a fax page (-f, and every PDF, JPEG and PNG page), whatever it was
// made from, in that order: a border would outweigh the text lines when the
// skew is measured, and a speck is judged before the shears move it.
//
// Rows are packed as in bilevel.h (1 = black, the leftmost pixel in the most
// significant bit, padding bits 0). Pixels are 204 dpi across and yDpi
// (196 or 98) down; every rule is set in lengths on paper, so a page at
// normal resolution is judged as the same page at fine.
//
// Everything is integer arithmetic: the same page gives the same bytes on
// every machine. Memory is at most about twice the page beside it, asked
// for through Buffer; when it cannot be had the page is left as it was.
#ifndef FINEFAX_PAGE_CLEANUP_H
#define FINEFAX_PAGE_CLEANUP_H

#include <cstdint>

// A page of `rows` rows of packedStride(width) bytes, `yDpi` rows an inch
// (pixels are 204 dpi across).
struct CleanPage {
  uint8_t* bits = nullptr;
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t yDpi = 196;
};

// Pages larger than this (some 16 inches of fax width at fine resolution
// past a hundred times over) are left as they are: the work stays a few
// passes over a page of ordinary size.
constexpr uint64_t kMaxCleanBytes = uint64_t{16} << 20;

// Skews measured, in hundredths of a degree: lines are looked for within
// 6 degrees either way, and a page is levelled when they lean more than
// 0.3 degrees (less is within what a fax machine's own feed adds, and a
// shear moves every stroke by a pixel here and there for nothing).
constexpr int32_t kMaxSkew = 600;
constexpr int32_t kLevelFrom = 30;
// The two halves of a page (left and right) whose lines lean further apart
// than this have no one lean: a photographed sheet seen in perspective, a
// page bent on the glass, columns pasted at different angles. Turning it
// by the mean would tilt what stood level; it is left as it is. (At fine
// resolution: a half is measured to about a row across it, 0.07 degrees;
// at normal, rows twice as tall, this is doubled.) Unless both halves lean
// the same way, the page's angle lies between theirs, and turning by it
// leaves each half at most 1/kUnevenLeft of its lean: a curled book page
// photographed at 4 degrees, its halves 3.8 and 4.8, reads far better
// turned than left leaning, while a half that stood level, or one whose
// lean the turn would not cut to a third, keeps the page as it is.
constexpr int32_t kHalvesApart = 15;
constexpr int32_t kUnevenLeft = 3;

struct CleanupReport {
  uint64_t borderPixels = 0;  // black pixels of a dark border or surround made white
  uint64_t specks = 0;        // isolated specks removed
  bool skewFound = false;     // text lines found, leaning `skew`
  int32_t skew = 0;           // hundredths of a degree; > 0: lines fall to the right
  bool uneven = false;        // its halves lean apart (kHalvesApart, kUnevenLeft): not levelled
  bool levelled = false;      // the page was turned by -skew
  bool offPage = false;       // not levelled: its ink would have left the page
  bool uprightLeft = false;   // levelled by the shear down alone: upright strokes keep their lean
};

// Makes white every dark area that reaches a corner of the page and runs
// along a third of a side (cells of about 2 x 2 mm more than half black,
// solid or halftoned, joined to it) when it is one ground (its inner cells
// within an eighth of their mean darkness) and what lies beyond its rim is
// paper, with the black of its rim joined to it: a scanner's black border,
// a phone photo's dark surround. White text on a black banner (dark beyond
// the rim), a dark photograph bled off the edge (its tones vary), a mark or
// a bar short of the corners, a page mostly dark, are kept. Returns the
// black pixels made white; 0 when memory is short.
uint64_t clearDarkBorder(const CleanPage& page);

// Removes specks: black pieces no larger than a stroke of the page's text
// (its most common horizontal run, within 0.1 to 0.5 mm) with no other black
// within about 1 mm around them. An i's dot or a full stop stands beside its
// letters, so it is kept; so is a dot with another small dot within about
// 2 mm, one of a pattern (a stipple, a dotted line). Returns the specks
// removed; 0 when memory is short.
uint64_t removeSpecks(const CleanPage& page);

// The lean of the page's text lines, in hundredths of a degree (> 0: falling
// to the right), by the sharpness of its row profile taken along lines at
// each angle within kMaxSkew, coarse then fine. False when no angle stands
// out (a page without lines of text, a blank page), when the page is too
// narrow to tell its lean to a tenth of a degree (angles further apart
// than that are as sharp), or memory is short.
// *uneven (when not null) is set when the page's left and right halves,
// measured alone about that angle, lean more than kHalvesApart apart and
// turning by the page's angle would not level each of them (kUnevenLeft).
bool measureSkew(const CleanPage& page, int32_t* skew, bool* uneven = nullptr);

// The sharpness measureSkew weighs an angle by (the sum of squared steps
// between neighbouring rows of the black counted along lines leaning
// `hundredths`), within kMaxSkew; 0 for a page too small to measure.
uint64_t skewSharpness(const CleanPage& page, int32_t hundredths);

// Turns the page about its centre so that lines leaning `skew` hundredths
// of a degree come out level: a shear down that levels the lines, then one
// across that stands upright again what stood upright (the page widens by
// 1 / cos^2 of the lean: 0.5 % at 4 degrees). Each moves whole pixels, so
// strokes keep their width, and steps where it cuts least: the shear down
// between letters, found in each text line's own band of rows, the shear
// across in the rows between lines. What comes in at the edges is white.
// Ink is never pushed past an edge: the page moves up, down or across as a
// whole by what keeps its ink on it. When the lines once level are wider
// than the page (text run to both sides), the shear across is left out:
// the lines come level, upright strokes keep their lean (*uprightLeft).
// When they are taller than the page (a fragment cut through its lines at
// the top and the bottom) the page is left as it is: false, with *offPage
// set. False, the page unchanged, also when memory is short.
bool levelPage(const CleanPage& page, int32_t skew, bool* offPage = nullptr, bool* uprightLeft = nullptr);

// All three, as a fitted page gets them: border, specks, then skew,
// levelled when over kLevelFrom and not uneven. Pages over kMaxCleanBytes, or of no
// pixels, are left as they are.
CleanupReport cleanPage(const CleanPage& page);

#endif  // FINEFAX_PAGE_CLEANUP_H
