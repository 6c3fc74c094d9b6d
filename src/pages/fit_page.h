// What a page needs to become a fax page, and the work on its whole image
// that this takes: made upright (TIFF Orientation), and under -f re-imaged
// onto a fax page at its true size. The decisions (planPage) are pure
// arithmetic on the page's directory values, so each can be tested without a
// file; the work (reimagePage) is on packed rows (bilevel.h), after the page
// reader has decoded the page as stored.
//
// Under -f, a page already at fax geometry (1728, 2048 or 2432 pixels wide,
// and normal, fine or superfine) is converted exactly as without -f. Any
// other page becomes a page 1728 pixels wide at 204 dpi, 196 lines per inch
// (98 under -c), at its true size: turned a quarter first when it is
// landscape and wider than the fax page, scaled down to fit when still
// wider (or trimmed, when what overflows is a little white margin), centred
// when narrower, never enlarged past its true size. With a paper (-P), a
// page longer than it is shrunk, whole, to its length, and a fax page wider
// than 1728 pixels (B4, A3) is fitted too: every paper is 1728 pixels wide.
#ifndef FINEFAX_FIT_PAGE_H
#define FINEFAX_FIT_PAGE_H

#include <cstdint>
#include <string>

#include "image/bilevel.h"
#include "finefax.h"

// The fax resolutions down the page.
constexpr float kNormalLinesPerInch = 98.0f;
constexpr float kFineLinesPerInch = 196.0f;

// A resolution given in `unit` (centimetres, or anything else taken as
// inches, as libtiff's default) per inch.
double perInch(float resolution, uint16_t unit);

// The fax page a fitted page is put on: A4 width at 204 dpi.
constexpr uint32_t kFitWidth = 1728;
constexpr double kFaxDpi = 204.0;

// A resolution outside these bounds (per inch) is no resolution: a page
// with one is taken to be as wide as the fax page, so that a few bytes
// declaring 1e-9 dpi cannot make a page miles long.
constexpr double kMinFitDpi = 10.0;
constexpr double kMaxFitDpi = 10000.0;

// A page without a usable resolution at least this wide is taken to be a
// document as wide as the fax page (scanned at 100 dpi or more); a narrower
// one (a label, an icon, a few pixels) is taken at the fax's own 204 dpi,
// kept at its size and centred, never blown up to the page's width.
constexpr uint32_t kMinFullPageWidth = kFitWidth / 2;

// A page wider than the fax page by at most this many pixels at 204 dpi
// (US Letter, 8.5 in, is 1734) keeps its true size with its side margins
// trimmed, as long as they are white; otherwise it is scaled down to fit.
constexpr uint32_t kMaxTrimPixels = 34;

// A landscape page is turned only when it is at most this many times as
// wide as it is long: no paper is longer against its width (a #10
// envelope is 2.3, a DL one 2, ISO's long sizes 1.41 to 1.7).
constexpr double kMaxTurnedAspect = 3.0;

// True when a page `widthInches` across and `lengthInches` down is laid on
// the fax page turned a quarter: landscape, wider than the fax page by more
// than its trimmed margins (a Letter-wide statement or receipt strip stays
// upright, its margins trimmed or, with ink in them, scaled by 2 % at
// most), and no strip far wider than long. Both the plan and renderers that
// turn a page themselves (PDF) decide by this.
bool turnsToFit(double widthInches, double lengthInches);

// Rows of `paper` at `linesPerInch` down the page, to the nearest (A4 at
// 196 lpi is 2292, at 98 is 1146); 0 for Paper::Any.
uint64_t paperRows(Paper paper, double linesPerInch);

// "A4", "Letter", "Legal"; "any".
const char* paperName(Paper paper);

// A resolution that puts a page outside every paper by a factor of two or
// more (a 300-dpi A4 scan declaring 1200 dpi is a 2.07 x 2.92 in stamp, one
// declaring 72 is 34 in across) cannot be true. When the page has the shape
// of a paper, it is taken to be that paper: the shape says which, and the
// pixels what resolution. Papers are compared by their sides, shorter with
// shorter, so a landscape page is judged as the same page upright.
struct PaperEstimate {
  double dpi = 0;               // square pixels; 0: the page has no paper's shape
  const char* paper = nullptr;  // "A4", "Letter", "Legal", "11x17"
};

// True when a page of `shortInches` x `longInches` (its shorter side first)
// is within a factor of two, both ways on both sides, of none of A5, A4, A3,
// Letter, Legal and 11x17.
bool outsideEveryPaper(double shortInches, double longInches);

// The paper a page of `width` x `rows` pixels has the shape of (its sides'
// ratio within kPaperShapeTolerance of the paper's: A4 for every ISO A and B
// size, Letter, Legal, or 11x17 for Ledger and Statement), and the
// resolution at which it is no larger than that paper either way; none when
// no paper has its shape or that resolution is outside [kMinPaperDpi,
// kMaxPaperDpi] (a small picture is not a page scanned at 40 dpi).
PaperEstimate paperEstimate(uint32_t width, uint32_t rows);
constexpr double kPaperShapeTolerance = 0.03;
constexpr double kMinPaperDpi = 100.0;
constexpr double kMaxPaperDpi = 2400.0;

// What a page's directory says of its geometry, as stored.
struct PageGeometry {
  uint32_t width = 0;
  uint32_t rows = 0;
  float xResolution = 0;  // 0 when the page has none
  float yResolution = 0;  // 0 when the page has none
  uint16_t resolutionUnit = RESUNIT_INCH;
  uint16_t orientation = ORIENTATION_TOPLEFT;
};

struct PagePlan {
  // Applied first to the page as stored: 1 (or 5 to 8 without -f) leaves it
  // as it is.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool leftOnItsSide = false;  // stored turned a quarter and, without -f, kept so
  uint32_t width = 0;          // the page once oriented
  uint32_t rows = 0;

  // Not fitted: converted by resolution class, as the tool always has.
  bool fit = false;
  ResolutionClass resolutionClass = ResolutionClass::Other;
  ConversionMode mode = ConversionMode::Copy;

  // Fitted.
  double xDpi = 0;             // the oriented page's true resolution, per inch
  double yDpi = 0;
  bool resolutionAssumed = false;  // none usable: square pixels, the page as wide as the fax page
                                   // (or, under kMinFullPageWidth, at the fax's 204 dpi)
  const char* estimatedPaper = nullptr;  // the page's own resolution outside every paper: xDpi and yDpi
                                         // are paperEstimate's for this paper
  double declaredXDpi = 0;     // with estimatedPaper: the resolution the page declared
  double declaredYDpi = 0;
  bool turn = false;           // turned a quarter after orientation: to the left,
  bool turnRight = false;      // or, with this, to the right (clockwise, top to the right edge)
  ScaleSpec scale;             // the (turned) page onto the fax page
  bool trim = false;           // `scale` cuts off side margins; if ink is cut, `scaleToFit` is used
  ScaleSpec scaleToFit;        // with trim: the page scaled down to the fax width instead

  uint64_t redrawnPixels = 0;  // built by reimagePage: pixels of dithered areas halftoned anew
                               // from their grey (redrawDitheredAreas)
  Paper paper = Paper::Any;    // what the page had to fit
  double shrink = 1;           // fitted: the fraction of its true size it was shrunk to, to
                               // fit the paper's length; 1 when not
  uint64_t paperRows = 0;      // the paper's rows at the output resolution; 0: any
  bool longerThanPaper = false;  // not fitted: a fax page kept longer than the paper

  // The output page.
  bool normal = false;         // at 98 lines per inch (-c), not 196
  uint32_t outWidth = 0;
  uint64_t outRows = 0;        // may exceed any limit: the caller checks
};

// Decides what page `g` becomes, under -f (`fit`) or not, -c (`compress`)
// or not, on `paper` (-P); a page turned to fit goes clockwise with
// `turnRight` (-r). Reads nothing else. Never fails: sizes are for the
// caller to check against its limits.
PagePlan planPage(const PageGeometry& g, bool fit, bool compress, Paper paper, bool turnRight);

// True when the plan needs the whole page decoded as stored before it is
// built (made upright, or fitted); otherwise it is converted as it decodes.
bool needsWholePage(const PagePlan& plan);

// True when a fitted page is scaled at normal resolution by way of twice its
// rows, taken in pairs (scalePagePaired): under -c, from a page of at least
// twice the output's rows.
bool pairsRows(const PagePlan& plan);

// The plan a trimmed page (plan.trim) falls back on when its margins hold
// ink: the same page scaled down to the fax width instead, nothing cut.
PagePlan scaledToFit(const PagePlan& plan);

// Builds the output page of `plan` from `stored`, the page as decoded:
// g.rows rows of packedStride(g.width) bytes, WhiteIsZero. When the trimmed
// margins held ink, the page is built by scaledToFit(plan) instead. A
// fitted page's dithered areas are drawn from their grey
// (redrawDitheredAreas, bilevel.h). *built gets the plan the page was
// built by: its outRows rows of packedStride(outWidth) bytes, and the
// pixels redrawn. Returns nullptr with *why set when memory
// runs out or the page cannot be scaled.
TiffBuffer reimagePage(const PagePlan& plan, const PageGeometry& g, TiffBuffer stored, PagePlan* built,
                       std::string* why);

// The most bytes of page buffers alive at once while the page of `plan` is
// built: the page being decoded (as stored, when it is rebuilt whole, or the
// output page as it decodes) and, in reimagePage, each copy together with
// the one it is made from. The run's budget charges this, not the largest
// buffer alone: a stored page and its upright copy are both in memory.
uint64_t bytesHeld(const PagePlan& plan, const PageGeometry& g);

// One line for -v: what the page was (upright) and what -f made of it.
std::string describeFit(const PagePlan& plan);

// How `plan` makes the stored page upright, for -v: "turned right
// (Orientation 6)", "mirrored left to right (Orientation 2)"; "" when it is
// converted as stored.
std::string describeOrientation(const PagePlan& plan);

#endif  // FINEFAX_FIT_PAGE_H
