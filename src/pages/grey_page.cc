// Building a fax page from streamed grey rows (grey_page.h): the two-level
// rule, the grey page scaled as it streams in its stored orientation to the
// size it has once turned, then made upright and turned (only the small
// scaled page, never the stored one), made bilevel and placed.
#include "pages/grey_page.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/buffer.h"

#include "image/bilevel.h"
#include "pages/page_checks.h"

namespace {

// The two-level rule, followed as the rows come: the page as its 1-bit twin,
// kept only while the page has shown at most two values. Bits mark pixels
// other than the first value seen; once both are known, the darker is made
// black.
struct TwoLevel {
  bool possible = false;
  // The twin is held (else only whether the page has two levels is
  // followed: a page too large for its twin, scaled in grey meanwhile).
  bool recording = false;
  bool oneBit = false;  // one sample of 1 bit: a bilevel page, tiled
  int first = -1;
  int second = -1;
  uint32_t width = 0;
  uint64_t stride = 0;
  TiffBuffer page;

  void feed(const uint8_t* grey, uint32_t row) {
    if (!possible) return;
    uint8_t* out = recording ? page.get() + row * stride : nullptr;
    if (out != nullptr) std::memset(out, 0, static_cast<size_t>(stride));
    if (first < 0) first = grey[0];
    for (uint32_t x = 0; x < width; ++x) {
      const int v = grey[x];
      if (v == first) continue;
      if (second < 0) second = v;
      if (v != second) {
        possible = false;  // the rows above are still held, for replay()
        return;
      }
      if (out != nullptr) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80u >> (x & 7)));
    }
  }

  // True when the page is a bilevel page in a wider form: two levels, the
  // darker ink (any 1-bit page).
  bool twoLevels() const {
    if (!possible) return false;
    const int darker = second < 0 ? first : std::min(first, second);
    return oneBit || darker < 128;
  }

  bool twinHeld() const { return possible && recording; }

  // Rebuilds rows 0 to rows - 1, the rows seen before the page showed a
  // third value, as grey (`row` is a row of scratch), into `scaler`, and
  // lets the record go.
  void replay(uint32_t rows, uint8_t* row, GreyScaler* scaler) {
    const uint8_t values[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second < 0 ? first : second)};
    // The 8 grey pixels of every byte of bits, looked up whole.
    uint8_t pixels[256][8];
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned k = 0; k < 8; ++k) pixels[b][k] = values[(b >> (7 - k)) & 1];
    const uint32_t whole = width / 8;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* bits = page.get() + r * stride;
      for (uint32_t i = 0; i < whole; ++i) std::memcpy(row + 8 * i, pixels[bits[i]], 8);
      for (uint32_t x = whole * 8; x < width; ++x) row[x] = values[(bits[x >> 3] >> (7 - (x & 7))) & 1];
      pushGreyRow(scaler, row);
    }
    page.reset();
  }

  // The page, 1 = black, when it is one of two levels; nullptr otherwise.
  // Half of 255 and above is not dark enough to be ink: a light tint on
  // white is a grey page, and so is a blank one (the grey work makes it
  // white paper).
  TiffBuffer finish(uint32_t rows) {
    if (!twinHeld()) return nullptr;
    const int darker = second < 0 ? first : std::min(first, second);
    // A 1-bit page is bilevel whatever it holds: blank, its darker colour
    // black as for one in strips.
    if (oneBit && darker >= 128) {
      if (second < 0) return std::move(page);
    } else if (darker >= 128) {
      return nullptr;
    }
    // Bits mark `second`; when `first` is the black one they are turned over.
    if (darker == first) {
      const uint8_t keep = static_cast<uint8_t>(width % 8 == 0 ? 0xff : 0xff << (8 - width % 8));
      for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* out = page.get() + r * stride;
        for (uint64_t i = 0; i < stride; ++i) out[i] = static_cast<uint8_t>(~out[i]);
        out[stride - 1] &= keep;
      }
    }
    return std::move(page);
  }
};

// One grey rendering of the page: the stored page scaled as it streams to
// the size it has once made upright and turned.
struct GreyTarget {
  ScaleSpec place;           // the (turned) page onto the output page
  uint32_t width = 0;       // as scaled, in the stored orientation
  uint32_t rows = 0;
  TiffBuffer grey;
  GreyScaler scaler;
};

bool startTarget(const ScaleSpec& place, bool swapped, uint32_t inWidth, uint32_t inRows, GreyTarget* t) {
  t->place = place;
  t->width = swapped ? place.outRows : place.outWidth;
  t->rows = swapped ? place.outWidth : place.outRows;
  t->grey = allocatePage(uint64_t{t->width} * t->rows);
  return t->grey && startGreyScale(&t->scaler, inWidth, inRows, t->width, t->rows, t->grey.get());
}

// Copies a packed image `width` pixels wide into rows of `pageWidth` pixels,
// its left edge at column `left`; what falls outside is cut off, and
// *inkCut says whether any of it was black. The image's padding bits are 0.
void placeImage(const uint8_t* image, uint32_t width, uint32_t rows, uint32_t pageWidth, int32_t left,
                uint8_t* page, bool* inkCut) {
  const uint64_t inStride = packedStride(width);
  const uint64_t outStride = packedStride(pageWidth);
  // Image columns [keepFrom, keepTo) land on the page.
  const int64_t keepFrom = std::max<int64_t>(0, -int64_t{left});
  const int64_t keepTo = std::min<int64_t>(width, int64_t{pageWidth} - left);
  const uint8_t lastMask = static_cast<uint8_t>(pageWidth % 8 == 0 ? 0xff : 0xff << (8 - pageWidth % 8));
  *inkCut = false;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* in = image + r * inStride;
    uint8_t* out = page + r * outStride;
    auto black = [in](int64_t x) { return (in[x >> 3] & (0x80u >> (x & 7))) != 0; };
    for (int64_t x = 0; x < std::min<int64_t>(keepFrom, width) && !*inkCut; ++x) *inkCut = black(x);
    for (int64_t x = std::max<int64_t>(keepTo, 0); x < width && !*inkCut; ++x) *inkCut = black(x);
    // Output byte k holds image bits from k x 8 - left on: two image bytes
    // shifted, 0 beyond either end of the image row.
    for (uint64_t k = 0; k < outStride; ++k) {
      const int64_t bit = static_cast<int64_t>(k * 8) - left;
      const int64_t at = bit >> 3;  // rounds down for negative positions too
      const unsigned shift = static_cast<unsigned>(bit & 7);
      const unsigned hi = at >= 0 && at < static_cast<int64_t>(inStride) ? in[at] : 0u;
      const unsigned lo = at + 1 >= 0 && at + 1 < static_cast<int64_t>(inStride) ? in[at + 1] : 0u;
      out[k] = static_cast<uint8_t>(((hi << 8 | lo) << shift) >> 8);
    }
    out[outStride - 1] &= lastMask;
  }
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
// place.outRows. Returns nullptr when memory runs out.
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

// An upright grey page of place.outWidth x place.outRows made bilevel and
// placed on the output page. Returns nullptr when memory runs out; *inkCut
// says whether black fell outside the page.
TiffBuffer placeGrey(const uint8_t* grey, const ScaleSpec& place, GreyStats* stats, bool* inkCut) {
  const uint32_t w = place.outWidth;
  const uint32_t h = place.outRows;
  TiffBuffer image = allocatePage(packedStride(w) * h);
  if (!image || !binarizeGreyPage(grey, w, h, greyMode(runOptions.greyTreatment), image.get(), stats)) {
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
// ink, scaled to fit instead (plan updated). The fitted page is scaled from
// the trimmed one's grey page rather than from the stored page again: the
// two differ by a few pixels in 1,700, and only pages with ink in their
// margins pay for the second scaling. Returns nullptr with *why set when
// memory runs out.
TiffBuffer finishTarget(GreyTarget* t, PagePlan* plan, GreyStats* stats, std::string* why) {
  *why = "not enough memory for a " + sizeText(t->place.outWidth, t->place.outRows) + " grey page";
  TiffBuffer grey = uprightTarget(t, *plan);
  if (!grey) return nullptr;
  bool inkCut = false;
  TiffBuffer page = placeGrey(grey.get(), t->place, stats, &inkCut);
  if (!page || !plan->trim || !inkCut) return page;
  // Ink in the margins the trim would cut: the page is scaled to fit.
  const ScaleSpec& fit = plan->scaleToFit;
  TiffBuffer fitted = allocatePage(uint64_t{fit.outWidth} * fit.outRows);
  GreyScaler scaler;
  if (!fitted ||
      !startGreyScale(&scaler, t->place.outWidth, t->place.outRows, fit.outWidth, fit.outRows, fitted.get())) {
    return nullptr;
  }
  for (uint32_t r = 0; r < t->place.outRows; ++r) pushGreyRow(&scaler, grey.get() + uint64_t{r} * t->place.outWidth);
  grey.reset();
  // The second grey page's work, done only when the trim would cut ink, is
  // charged as it is done: it is no larger than the first.
  chargeProbe(kGreyPixelWork * fit.outWidth * fit.outRows);
  plan->trim = false;
  plan->scale = fit;
  plan->outRows = fit.outRows;
  *stats = GreyStats();
  return placeGrey(fitted.get(), fit, stats, &inkCut);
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
  if (grey) {
    sizes->greyBytes = uint64_t{place.outWidth} * place.outRows;
    if (plan.trim) sizes->greyBytes += uint64_t{plan.scaleToFit.outWidth} * plan.scaleToFit.outRows;
    if (sizes->greyBytes > kMaxPageBytes) return tooLarge;
  } else if (sizes->storedBits > kMaxPageBytes) {
    return tooLarge;
  }
  // What the page holds at once beside its reading. Its 1-bit twin, while
  // it may still be one, with the grey targets it is built beside, or the
  // buffers it is rebuilt through; in grey the grey page while it is
  // finished (finishingBytes).
  sizes->twinHeld = std::max(sizes->storedBits + sizes->greyBytes, bytesHeld(plan, g));
  sizes->mainGrey = grey ? uint64_t{place.outWidth} * place.outRows : 0;
  const uint64_t fitGrey = plan.trim ? uint64_t{plan.scaleToFit.outWidth} * plan.scaleToFit.outRows : 0;
  const uint64_t imageBytes = std::max(sizes->pageBytes, packedStride(place.outWidth) * place.outRows);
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
  bool scaling = false;  // rows go to the grey scaler
  TwoLevel twoLevel;
  GreyTarget main;
  Buffer<uint8_t> scratch;  // a grey row rebuilt from the twin
  std::string twinRefusal;  // the refusal of a page of two levels whose twin was not held
};


GreyPageBuilder::GreyPageBuilder() : state_(new State) {}
GreyPageBuilder::~GreyPageBuilder() = default;

std::string GreyPageBuilder::start(const PageGeometry& g, const PagePlan& plan, const GreyPageSizes& sizes,
                                   bool grey, bool keepTwin, bool oneBit, bool bits) {
  State& s = *state_;
  s.g = g;
  s.grey = grey;
  TwoLevel& twoLevel = s.twoLevel;
  twoLevel.width = g.width;
  twoLevel.stride = packedStride(g.width);
  twoLevel.oneBit = oneBit;
  if (keepTwin) {
    twoLevel.page = allocatePage(sizes.storedBits);
    twoLevel.possible = twoLevel.recording = twoLevel.page != nullptr;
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
  if (!startTarget(sizes.place, swapped, g.width, g.rows, &s.main)) {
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
    s.scaling = true;
  }
  pushGreyRow(&s.main.scaler, row);
  return true;
}

void GreyPageBuilder::pushBits(const uint8_t* row, uint32_t r) {
  TwoLevel& t = state_->twoLevel;
  std::memcpy(t.page.get() + uint64_t{r} * t.stride, row, static_cast<size_t>(t.stride));
}

bool GreyPageBuilder::following() const { return state_->grey || state_->twoLevel.twinHeld(); }

bool GreyPageBuilder::uniform() const {
  const TwoLevel& t = state_->twoLevel;
  return t.possible && t.first >= 0 && t.second < 0;
}

TiffBuffer GreyPageBuilder::finish(PagePlan* plan, GreyOutcome* outcome, std::string* why) {
  State& s = *state_;
  why->clear();
  TiffBuffer bilevel = s.twoLevel.finish(s.g.rows);
  if (!bilevel && s.grey && !s.scaling) {
    // Two values, but too light to be ink (a tint, a blank page): grey.
    s.twoLevel.replay(s.g.rows, s.scratch.data(), &s.main.scaler);
  }
  if (bilevel) {
    outcome->twoLevel = true;
    s.main.grey.reset();
    // Scaling the twin costs by its runs, as for a bilevel page in strips.
    if (plan->fit) {
      const uint64_t most = uint64_t{s.g.rows} * (uint64_t{s.g.width} + 1);
      *why = chargeScaling(most <= scalingLeft() ? most : runsInPage(bilevel.get(), s.g.width, s.g.rows));
      if (!why->empty()) return nullptr;
    }
    return reimagePage(plan, s.g, std::move(bilevel), why);
  }
  if (!s.grey) return nullptr;
  if (!s.twoLevel.recording && s.twoLevel.twoLevels()) {
    *why = s.twinRefusal;
    return nullptr;
  }
  GreyStats stats;
  TiffBuffer page = finishTarget(&s.main, plan, &stats, why);
  if (!page) return nullptr;
  const uint64_t percent = stats.pixels == 0 ? 0 : (stats.halftoned * 100 + stats.pixels / 2) / stats.pixels;
  // A page mostly halftoned in Auto was taken for a photograph.
  const bool photograph = runOptions.greyTreatment == GreyTreatment::Auto && percent >= 50;
  outcome->treatment = std::string(photograph ? "photo" : treatmentName(runOptions.greyTreatment)) + "; " +
                       std::to_string(percent) + " % halftoned";
  return page;
}
