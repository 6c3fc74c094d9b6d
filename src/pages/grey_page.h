// A fax page built from grey rows as they stream in, top to bottom, by a
// page's plan: the work every page of more than one bit a pixel shares,
// whoever decodes its rows (a grey or colour TIFF page, read_grey.cc; a PDF,
// JPEG or PNG page, sources/). The same rows through the same plan give the
// same bytes, whatever they came from.
//
// While the rows show at most two values the page is followed as its 1-bit
// twin, and built as the bilevel page it shows; at the first third value
// the rows so far are replayed into the grey scaler, and the page is scaled
// in grey as it streams, made upright and turned once scaled, then made
// bilevel (image/grey.h) and placed on the fax page.
//
// And what taking a built page as the run's current one needs, shared by
// both kinds of reader: the run's output bound, its refusal, its fields.
#ifndef FINEFAX_GREY_PAGE_H
#define FINEFAX_GREY_PAGE_H

#include <cstdint>
#include <memory>
#include <string>

#include "finefax.h"
#include "image/grey.h"
#include "pages/fit_page.h"

// The most a page may hold at once: its buffers (the fax page in grey and
// bilevel, or its 1-bit twin) and what reading holds, one strip as libtiff
// reads it (whole, as stored, before it decodes a row) with a row or a band
// of planes decoded, or one row of tiles. A 600-dpi A4 colour page in
// ordinary strips takes some 13 MB; in a single Deflate strip it holds that
// strip, often more than the bound allows, and is refused.
constexpr uint64_t kMaxHeldBytes = uint64_t{64} << 20;

// Reading a page may always hold this much, whatever its buffers take.
constexpr uint64_t kMinReadingBytes = uint64_t{4} << 20;

// Work of one grey pixel of the fax page (scaled, binarised, placed) in
// bytes decoded, as the run's budget counts them: a flat grey page of 1728
// x 2220 takes some 9 ms, 2.5 ns a pixel, where a decoded byte of a page
// takes about 1.
constexpr uint64_t kGreyPixelWork = 2;

// Pixels of the grey fax page one byte of work stands for when the page
// proves of one value throughout and comes out white. Twenty pages of 850
// x 1100 made grey fax pages of 1728 x 2156 take, beyond the run's start,
// 68 M instructions a page blank and 579 M a ramp (every pixel new, each
// charged its 7.5 M bytes): the blank page is one part in 8.5 of it,
// and charged an eighth, 0.9 M, its own 935 K pixels about as much. A flat
// mid-grey tint, halftoned whole, takes 105 M: it is not given the rate.
constexpr uint64_t kBlankGreyPixelsPerByte = 4;

// What reading the page came to.
struct GreyOutcome {
  RowTally rows;             // lost (replaced by the row above, white at the top), damaged, past the page,
                             // inked right of its last column; the page's record takes it as it is
  bool beyondUnchecked = false;  // the run's budget ended before the data past the page did
  bool twoLevel = false;     // built as the page's 1-bit twin
  std::string form;          // "grey 8-bit", "RGB 16-bit with alpha", ... for -v
  std::string treatment;     // "text; 9 % halftoned", or "" when two-level
};

// What building a page by its plan holds, worked out before anything is
// allocated or decoded.
struct GreyPageSizes {
  ScaleSpec place;           // the (turned) page onto the output page: plan.scale, or the page as it is
  uint32_t greyPerRow = 1;   // grey rows made for each output row (2: binarised at twice the rows, then paired)
  uint64_t storedBits = 0;   // the page as stored, as its 1-bit twin
  uint64_t pageBytes = 0;    // the output page
  uint64_t greyBytes = 0;    // the grey targets (0 when not made in grey)
  uint64_t mainGrey = 0;     // the grey page as planned (without the fit a trim may give way to)
  uint64_t twinHeld = 0;     // held while the page may still be two-level, with the grey target beside it
  uint64_t finishHeld = 0;   // held while the grey page is finished (0 when not made in grey)
};

// Sizes the page `g` by `plan`; `grey`: the page may be made in grey (under
// -f, or always for a document source). Returns "" or why it is too large.
std::string sizeGreyPage(const PageGeometry& g, const PagePlan& plan, bool grey, GreyPageSizes* sizes);

// The page's buffers beside what reading holds (`readingHeld`): whether its
// 1-bit twin can be kept too, and what is then held in all.
struct GreyHolding {
  bool keepTwin = false;
  uint64_t held = 0;
};
GreyHolding holdGreyPage(const GreyPageSizes& sizes, bool grey, uint64_t readingHeld);

// In grey the page's buffers (the grey page, the copies made of it, the
// binariser's) are held to kMaxHeldBytes with the reading, whatever the
// reading takes: "" when they fit, else why the page (`size`, "WxH, fitted
// WxH") is refused. (A reading past kMinReadingBytes is the reader's to
// refuse, in its own words.)
std::string greyHeldRefusal(const GreyHolding& holding, bool grey, uint64_t readingHeld, const std::string& size);

// Why a page of two levels whose 1-bit twin is too large to hold with what
// it is built beside (holdGreyPage's keepTwin false) is refused: scaled in
// grey, it would lose the strokes its twin's scaling keeps (a hairline
// brought to a tenth of its size covers a tenth of a pixel, and goes white).
std::string twinTooLarge(const PageGeometry& g, const GreyPageSizes& sizes);

// Builds one page; see the top of this file. Not copyable.
class GreyPageBuilder {
 public:
  GreyPageBuilder();
  ~GreyPageBuilder();
  GreyPageBuilder(const GreyPageBuilder&) = delete;
  GreyPageBuilder& operator=(const GreyPageBuilder&) = delete;

  // Allocates what the page needs. `treatment`: how its grey is made
  // bilevel (-t, -p). `keepTwin`: follow the two-level rule
  // (holdGreyPage says whether it fits); `oneBit`: the page is of one 1-bit
  // sample, bilevel whatever it holds. Returns "" or why the page cannot be
  // built (memory, a scale the scaler cannot make).
  // `bits`: the page is bilevel and kept as its twin, its rows given by
  // pushBits, never in grey.
  std::string start(const PageGeometry& g, const PagePlan& plan, const GreyPageSizes& sizes, bool grey,
                    GreyTreatment treatment, bool keepTwin, bool oneBit, bool bits = false);

  // Adds row `r` of a page started with `bits`: packedStride(g.width)
  // bytes, 1 = black, rows in order from 0.
  void pushBits(const uint8_t* row, uint32_t r);

  // Adds row `r` (g.width bytes of grey), rows in order from 0. Returns
  // false once no more rows can make anything of the page: neither its twin
  // nor its grey is followed (only without `grey`).
  bool push(const uint8_t* row, uint32_t r);

  // True while the rows pushed can still make something of the page (what
  // push last returned).
  bool following() const;

  // True when every row pushed so far held one value, the same throughout
  // (a blank page, a flat tint): the scaler passes each such row at the
  // cost of a comparison.
  bool uniform() const;

  // The page once all g.rows rows are pushed, by the plan it was started
  // with: *built gets the plan it was built by (that plan, or scaledToFit of
  // it when a trim would cut ink), whose outRows rows of
  // packedStride(outWidth) bytes it holds, WhiteIsZero. Sets
  // outcome->twoLevel and ->treatment. Returns nullptr with *why set when
  // memory runs out, or with *why empty when the page, not made in grey, is
  // not two-level.
  TiffBuffer finish(const PagePlan& plan, PagePlan* built, GreyOutcome* outcome, std::string* why);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// read_page.cc: taking a built page as the run's current one.

// Says that the current page is not converted, and why: a loss (reportLost).
void refusePage(const std::string& why, const char* hint = "");

// A page's size as diagnostics write it: "1728x2200".
std::string sizeText(uint64_t width, uint64_t rows);

// Refuses a built page whose Group 3 output would pass what the run may
// still write. Returns false after refusing it.
bool outputAffordable(const uint8_t* page, const PagePlan& plan);

// The run's output bound before a page is decoded: "" when its least
// Group 3 output fits, else why it does not, the page named as `size`
// (sizeText of it as stored, and what it is fitted to when it is).
std::string outputRoomFor(const PagePlan& plan, const std::string& size);
std::string outputRoomFor(const PagePlan& plan, uint32_t width, uint32_t rows);

// Fills *page with what is known of the converted page (all but its rows):
// its geometry as `g` gave it, what `plan` (the plan it was built by) made
// of it under -c (`compress`) or not, what `tally` says of its rows, the
// texts and resolution *context carries. Once a page is halved under -c,
// *context declares pages of no fax class normal from then on.
void takePage(const PageGeometry& g, const PagePlan& plan, const RowTally& tally, bool compress,
              PageContext* context, PageRecord* page);

// Adds to *page, made of grey rows of `form` ("grey 8-bit"), what `outcome`
// says of it: whether it was two-level (and `note`, when there is one, in
// brackets) and how its grey became bilevel, also in what -f made of it.
void takeGreyOutcome(const std::string& form, const std::string& note, const GreyOutcome& outcome,
                     PageRecord* page);

#endif  // FINEFAX_GREY_PAGE_H
