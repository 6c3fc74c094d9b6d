// Building a fax page from streamed grey rows (grey_page.h): the two-level
// rule followed (image/two_level.h, its twin's memory held here), the grey
// page scaled as it streams in its stored orientation to the size it has
// once turned, then made upright and turned (only the small scaled page,
// never the stored one), made bilevel and placed (image/bilevel.h).
#include "pages/grey_page.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/buffer.h"

#include "image/bilevel.h"
#include "image/two_level.h"
#include "pages/page_checks.h"

namespace {

// Grey rows made for each output row of `place`. At 98 lines per inch a
// page that shrinks down is made in grey at twice that, binarised there and
// its rows taken in pairs (binarizeGreyPage's halve): scaled straight to
// 98, a stroke one row thick at 196 goes too pale to be taken for ink
// ("thc" for "the").
uint32_t greyRowsPerRow(const PagePlan& plan, const ScaleSpec& place) {
  return plan.normal && place.inRows > place.outRows ? 2 : 1;
}

// One grey rendering of the page: the stored page scaled as it streams to
// the size it has once made upright and turned.
struct GreyTarget {
  ScaleSpec place;           // the (turned) page onto the output page
  uint32_t perRow = 1;      // grey rows per output row (greyRowsPerRow)
  bool enlarged = false;    // scaled up across: thin strokes are kept by their middles
  uint32_t width = 0;       // as scaled, in the stored orientation
  uint32_t rows = 0;
  TiffBuffer grey;
  GreyScaler scaler;
};

bool startTarget(const ScaleSpec& place, uint32_t perRow, bool swapped, uint32_t inWidth, uint32_t inRows,
                 GreyTarget* t) {
  t->place = place;
  t->perRow = perRow;
  t->enlarged = place.inWidth < place.outWidth;
  t->width = swapped ? place.outRows * perRow : place.outWidth;
  t->rows = swapped ? place.outWidth : place.outRows * perRow;
  t->grey = allocatePage(uint64_t{t->width} * t->rows);
  return t->grey && startGreyScale(&t->scaler, inWidth, inRows, t->width, t->rows, t->grey.get());
}

GreyMode greyMode(GreyTreatment treatment) {
  switch (treatment) {
    case GreyTreatment::Text:
      return GreyMode::Text;
    case GreyTreatment::Photo:
      return GreyMode::Photo;
    case GreyTreatment::Auto:
      break;
  }
  return GreyMode::Auto;
}

const char* treatmentName(GreyTreatment treatment) {
  switch (treatment) {
    case GreyTreatment::Text:
      return "text (-t)";
    case GreyTreatment::Photo:
      return "photo (-p)";
    case GreyTreatment::Auto:
      break;
  }
  return "text";
}

// The scaled grey page made upright and turned: place.outWidth x
// (place.outRows x perRow). Returns nullptr when memory runs out.
TiffBuffer uprightTarget(GreyTarget* t, const PagePlan& plan) {
  TiffBuffer grey = std::move(t->grey);
  uint32_t w = t->width;
  uint32_t h = t->rows;
  if (plan.orientation != ORIENTATION_TOPLEFT) {
    TiffBuffer upright = allocatePage(uint64_t{w} * h);
    if (!upright) return nullptr;
    orientGreyPage(grey.get(), w, h, plan.orientation, upright.get());
    grey = std::move(upright);
    if (orientationSwapsAxes(plan.orientation)) std::swap(w, h);
  }
  if (plan.turn) {
    TiffBuffer turned = allocatePage(uint64_t{w} * h);
    if (!turned) return nullptr;
    turnGreyPage(grey.get(), w, h, plan.turnRight, turned.get());
    grey = std::move(turned);
  }
  return grey;
}

// An upright grey page of place.outWidth x (place.outRows x perRow) made
// bilevel and placed on the output page (`levelled`: it is levelled after,
// as under -f). Returns nullptr when memory runs out; *inkCut says whether
// black fell outside the page.
TiffBuffer placeGrey(const uint8_t* grey, const ScaleSpec& place, uint32_t perRow, bool enlarged, bool levelled,
                     GreyTreatment treatment, GreyStats* stats, bool* inkCut) {
  const uint32_t w = place.outWidth;
  const uint32_t h = place.outRows;
  TiffBuffer image = allocatePage(packedStride(w) * h);
  if (!image ||
      !binarizeGreyPage(grey, w, h * perRow, greyMode(treatment), image.get(), stats, perRow == 2, enlarged, levelled)) {
    return nullptr;
  }
  if (place.pageWidth == w && place.left == 0) {
    *inkCut = false;
    return image;
  }
  TiffBuffer page = allocatePage(packedStride(place.pageWidth) * h);
  if (!page) return nullptr;
  placeImage(image.get(), w, h, place.pageWidth, place.left, page.get(), inkCut);
  return page;
}

// The page as planned, or, when the plan trims it and the trim would cut
// ink, scaled to fit instead (*built says by which plan). The fitted page is scaled from
// the trimmed one's grey page rather than from the stored page again: the
// two differ by a few pixels in 1,700, and only pages with ink in their
// margins pay for the second scaling. Returns nullptr with *why set when
// memory runs out.
TiffBuffer finishTarget(GreyTarget* t, const PagePlan& plan, GreyTreatment treatment, PagePlan* built,
                        GreyStats* stats, std::string* why) {
  *built = plan;
  *why = "not enough memory for a " + sizeText(t->place.outWidth, t->place.outRows) + " grey page";
  TiffBuffer grey = uprightTarget(t, plan);
  if (!grey) return nullptr;
  bool inkCut = false;
  TiffBuffer page = placeGrey(grey.get(), t->place, t->perRow, t->enlarged, plan.fit, treatment, stats, &inkCut);
  if (!page || !plan.trim || !inkCut) return page;
  // Ink in the margins the trim would cut: the page is scaled to fit, with
  // as many grey rows to an output row as the first.
  const ScaleSpec& fit = plan.scaleToFit;
  const uint32_t greyRows = t->place.outRows * t->perRow;
  TiffBuffer fitted = allocatePage(uint64_t{fit.outWidth} * fit.outRows * t->perRow);
  GreyScaler scaler;
  if (!fitted || !startGreyScale(&scaler, t->place.outWidth, greyRows, fit.outWidth, fit.outRows * t->perRow,
                                 fitted.get())) {
    return nullptr;
  }
  for (uint32_t r = 0; r < greyRows; ++r) pushGreyRow(&scaler, grey.get() + uint64_t{r} * t->place.outWidth);
  grey.reset();
  // The second grey page's work, done only when the trim would cut ink, is
  // charged as it is done: it is no larger than the first.
  chargeProbe(kGreyPixelWork * fit.outWidth * fit.outRows * t->perRow);
  *built = scaledToFit(plan);
  *stats = GreyStats();
  return placeGrey(fitted.get(), fit, t->perRow, t->enlarged, plan.fit, treatment, stats, &inkCut);
}

// The most a grey fax page of `mainGrey` pixels holds at once while it is
// finished: made upright or turned into a copy (`copied`); binarised, the
// binariser holding a normalised copy and grids of a few bytes for each
// tile of 8 x 8 pixels (a quarter of the page at most) beside the bilevel
// image; placed on the page from that image (`imageBytes`, the larger of
// the two); and, when the trim would cut ink, scaled again to fit
// (`fitGrey`) beside the first page placed, then binarised and placed.
uint64_t finishingBytes(uint64_t mainGrey, uint64_t fitGrey, uint64_t imageBytes, bool copied) {
  const uint64_t upright = copied ? 2 * mainGrey : mainGrey;
  const uint64_t binarised = 2 * mainGrey + mainGrey / 4 + imageBytes;
  const uint64_t placed = mainGrey + 2 * imageBytes;
  const uint64_t refitted =
      fitGrey == 0 ? 0 : std::max(mainGrey + fitGrey + imageBytes, 2 * fitGrey + fitGrey / 4 + 2 * imageBytes);
  return std::max({upright, binarised, placed, refitted});
}

}  // namespace

std::string sizeGreyPage(const PageGeometry& g, const PagePlan& plan, bool grey, GreyPageSizes* sizes) {
  *sizes = GreyPageSizes();
  sizes->storedBits = packedStride(g.width) * g.rows;
  sizes->pageBytes = packedStride(plan.outWidth) * plan.outRows;
  std::string size = sizeText(g.width, g.rows);
  if (plan.fit) size += ", fitted " + sizeText(plan.outWidth, plan.outRows);
  const std::string tooLarge = "page too large (" + size + ")";
  if (plan.outRows > UINT32_MAX || sizes->pageBytes > kMaxPageBytes) return tooLarge;
  ScaleSpec& place = sizes->place;
  if (plan.fit) {
    place = plan.scale;
  } else {
    place.inWidth = plan.width;
    place.inRows = plan.rows;
    place.outWidth = plan.outWidth;
    place.outRows = static_cast<uint32_t>(plan.outRows);
    place.pageWidth = plan.outWidth;
  }
  const uint32_t perRow = sizes->greyPerRow = greyRowsPerRow(plan, place);
  if (grey) {
    sizes->greyBytes = uint64_t{place.outWidth} * place.outRows * perRow;
    if (plan.trim) sizes->greyBytes += uint64_t{plan.scaleToFit.outWidth} * plan.scaleToFit.outRows * perRow;
    if (sizes->greyBytes > kMaxPageBytes) return tooLarge;
  } else if (sizes->storedBits > kMaxPageBytes) {
    return tooLarge;
  }
  // What the page holds at once beside its reading. Its 1-bit twin, while
  // it may still be one, with the grey targets it is built beside, or the
  // buffers it is rebuilt through; in grey the grey page while it is
  // finished (finishingBytes).
  sizes->twinHeld = std::max(sizes->storedBits + sizes->greyBytes, bytesHeld(plan, g));
  sizes->mainGrey = grey ? uint64_t{place.outWidth} * place.outRows * perRow : 0;
  const uint64_t fitGrey = plan.trim ? uint64_t{plan.scaleToFit.outWidth} * plan.scaleToFit.outRows * perRow : 0;
  // Binarised at twice the rows, the binariser holds the bilevel page at
  // those rows too (an eighth of the grey page): counted with the image.
  const uint64_t imageBytes = std::max(sizes->pageBytes, packedStride(place.outWidth) * place.outRows) +
                              (perRow == 2 ? sizes->mainGrey / 8 : 0);
  sizes->finishHeld =
      grey ? finishingBytes(sizes->mainGrey, fitGrey, imageBytes, plan.turn || plan.orientation != ORIENTATION_TOPLEFT)
           : 0;
  return "";
}

std::string greyHeldRefusal(const GreyHolding& holding, bool grey, uint64_t readingHeld, const std::string& size) {
  if (!grey || holding.held <= kMaxHeldBytes || readingHeld > kMinReadingBytes) return "";
  return "page too large (" + size + "): it would hold " + std::to_string(holding.held) +
         " bytes at once, its grey fax page with the copies made of it, more than the " +
         std::to_string(kMaxHeldBytes >> 20) + " MiB a page may";
}

std::string twinTooLarge(const PageGeometry& g, const GreyPageSizes& sizes) {
  return "a page of two levels too large for its 1-bit twin (" + sizeText(g.width, g.rows) + ": " +
         std::to_string(sizes.storedBits) + " bytes, with what it is built beside more than the " +
         std::to_string(kMaxHeldBytes >> 20) + " MiB a page may), and in grey its thinnest strokes would be lost";
}

GreyHolding holdGreyPage(const GreyPageSizes& sizes, bool grey, uint64_t readingHeld) {
  GreyHolding h;
  const uint64_t most = std::max(sizes.twinHeld, sizes.finishHeld);
  h.keepTwin = sizes.storedBits <= kMaxPageBytes && (!grey || readingHeld + most <= kMaxHeldBytes);
  h.held = readingHeld + (h.keepTwin ? most : sizes.finishHeld);
  return h;
}

struct GreyPageBuilder::State {
  PageGeometry g;
  bool grey = false;
  GreyTreatment treatment = GreyTreatment::Auto;
  bool scaling = false;  // rows go to the grey scaler
  TwoLevel twoLevel;
  TiffBuffer twin;  // twoLevel's page, while it holds one
  GreyTarget main;
  Buffer<uint8_t> scratch;  // a grey row rebuilt from the twin
  std::string twinRefusal;  // the refusal of a page of two levels whose twin was not held
};


GreyPageBuilder::GreyPageBuilder() : state_(new State) {}
GreyPageBuilder::~GreyPageBuilder() = default;

std::string GreyPageBuilder::start(const PageGeometry& g, const PagePlan& plan, const GreyPageSizes& sizes,
                                   bool grey, GreyTreatment treatment, bool keepTwin, bool oneBit, bool bits) {
  State& s = *state_;
  s.g = g;
  s.grey = grey;
  s.treatment = treatment;
  TwoLevel& twoLevel = s.twoLevel;
  twoLevel.width = g.width;
  twoLevel.stride = packedStride(g.width);
  twoLevel.oneBit = oneBit;
  if (keepTwin) {
    s.twin = allocatePage(sizes.storedBits);
    twoLevel.twin = s.twin.get();
    twoLevel.possible = twoLevel.recording = s.twin != nullptr;
  } else if (grey) {
    // Too large for its twin: scaled in grey, and refused at the end
    // should it prove two-level (a 1-bit page is, so at once).
    if (oneBit) return twinTooLarge(g, sizes);
    twoLevel.possible = true;
    s.twinRefusal = twinTooLarge(g, sizes);
  }
  s.scaling = grey && !twoLevel.twinHeld();
  if (bits) {
    if (!twoLevel.twinHeld()) return "not enough memory for a " + sizeText(g.width, g.rows) + " page";
    // White, then black: the bits are the page as it is.
    twoLevel.first = 255;
    twoLevel.second = 0;
    return "";
  }
  if (!grey) return "";
  const std::string noMemory = "not enough memory for a " + sizeText(g.width, g.rows) + " page";
  if (!s.scratch.assign(g.width, 0)) return noMemory;
  // Turned a quarter in all, by orientation and turn: scaled to the turned size.
  const bool swapped = orientationSwapsAxes(plan.orientation) != plan.turn;
  if (!startTarget(sizes.place, sizes.greyPerRow, swapped, g.width, g.rows, &s.main)) {
    return s.main.grey && !s.main.scaler.noMemory ? "cannot be scaled from " + sizeText(g.width, g.rows) + " to " +
                                                        sizeText(sizes.place.outWidth, sizes.place.outRows)
                                                  : noMemory;
  }
  return "";
}

bool GreyPageBuilder::push(const uint8_t* row, uint32_t r) {
  State& s = *state_;
  s.twoLevel.feed(row, r);
  if (!s.grey) return s.twoLevel.twinHeld();
  if (s.twoLevel.twinHeld()) return true;
  if (!s.scaling) {
    s.twoLevel.replay(r, s.scratch.data(), &s.main.scaler);
    s.twoLevel.twin = nullptr;
    s.twin.reset();
    s.scaling = true;
  }
  pushGreyRow(&s.main.scaler, row);
  return true;
}

void GreyPageBuilder::pushBits(const uint8_t* row, uint32_t r) {
  TwoLevel& t = state_->twoLevel;
  std::memcpy(t.twin + uint64_t{r} * t.stride, row, static_cast<size_t>(t.stride));
}

bool GreyPageBuilder::following() const { return state_->grey || state_->twoLevel.twinHeld(); }

bool GreyPageBuilder::uniform() const {
  const TwoLevel& t = state_->twoLevel;
  return t.possible && t.first >= 0 && t.second < 0;
}

TiffBuffer GreyPageBuilder::finish(const PagePlan& plan, PagePlan* built, GreyOutcome* outcome, std::string* why) {
  State& s = *state_;
  *built = plan;
  why->clear();
  TiffBuffer bilevel = s.twoLevel.finish(s.g.rows) ? std::move(s.twin) : nullptr;
  if (!bilevel && s.grey && !s.scaling) {
    // Two values, but too light to be ink (a tint, a blank page): grey.
    s.twoLevel.replay(s.g.rows, s.scratch.data(), &s.main.scaler);
    s.twoLevel.twin = nullptr;
    s.twin.reset();
  }
  if (bilevel) {
    outcome->twoLevel = true;
    s.main.grey.reset();
    // Scaling the twin costs by its runs, as for a bilevel page in strips.
    if (plan.fit) {
      const uint64_t most = uint64_t{s.g.rows} * (uint64_t{s.g.width} + 1);
      *why = chargeScaling(most <= scalingLeft() ? most : runsInPage(bilevel.get(), s.g.width, s.g.rows)).text();
      if (!why->empty()) return nullptr;
    }
    return reimagePage(plan, s.g, std::move(bilevel), built, why);
  }
  if (!s.grey) return nullptr;
  if (!s.twoLevel.recording && s.twoLevel.twoLevels()) {
    *why = s.twinRefusal;
    return nullptr;
  }
  GreyStats stats;
  TiffBuffer page = finishTarget(&s.main, plan, s.treatment, built, &stats, why);
  if (!page) return nullptr;
  const uint64_t percent = stats.pixels == 0 ? 0 : (stats.halftoned * 100 + stats.pixels / 2) / stats.pixels;
  // A photograph is a page halftoned whole, text and all; a page whose
  // pictures cover most of it but whose text was kept as text is not one,
  // whatever the share said beside it.
  const bool photograph = s.treatment == GreyTreatment::Auto && stats.whole;
  outcome->treatment = std::string(photograph ? "photo" : treatmentName(s.treatment)) + "; " +
                       std::to_string(percent) + " % halftoned";
  return page;
}
