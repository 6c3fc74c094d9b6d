// Page plans and the whole-page work: orientation, and -f's fit onto a fax
// page (fit_page.h). All sizes are computed in 64 bits or doubles and
// checked by the page reader before anything is allocated.
#include "pages/fit_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "image/row_modes.h"

namespace {

constexpr double kSuperfineLinesPerInch = 392.0;
// How far a resolution may be from a fax one and still be it: 3% covers the
// usual roundings (97.79 from 38.5/cm, 195.58 from 77/cm, 200 and 400 from
// machines that round up), and nothing in between two classes.
constexpr double kResolutionTolerance = 0.03;
constexpr double kCentimetresPerInch = 2.54;

ConversionMode chooseMode(ResolutionClass resolutionClass, bool compress) {
  switch (resolutionClass) {
    case ResolutionClass::Normal:
      return compress ? ConversionMode::Copy : ConversionMode::Double;
    case ResolutionClass::Fine:
      return compress ? ConversionMode::Halve : ConversionMode::Copy;
    case ResolutionClass::Superfine:
      return compress ? ConversionMode::Quarter : ConversionMode::Halve;
    case ResolutionClass::Other:
      break;
  }
  return ConversionMode::Copy;
}

// A resolution per inch, or 0 when it is none a page can have: absent,
// zero, negative, not a number, or outside [kMinFitDpi, kMaxFitDpi]. Any
// unit but centimetres is taken as inches, as for the classes.
double usableDpi(float resolution, uint16_t unit) {
  const double dpi = perInch(resolution, unit);
  return std::isfinite(dpi) && dpi >= kMinFitDpi && dpi <= kMaxFitDpi ? dpi : 0.0;
}

// Rounded to the nearest whole pixel, at least 1; a size too large for 32
// bits stays too large (the caller refuses it).
uint64_t pixels(double size) {
  const double rounded = std::floor(size + 0.5);
  if (!(rounded >= 1.0)) return 1;
  return rounded > 1e15 ? uint64_t{1} << 50 : static_cast<uint64_t>(rounded);
}

// The oriented page's true resolution, *assumed when it has none usable;
// one that puts the page outside every paper replaced by the paper's
// estimate, when the page has a paper's shape.
void trueResolution(const PageGeometry& g, bool swapped, PagePlan* plan) {
  double x = usableDpi(swapped ? g.yResolution : g.xResolution, g.resolutionUnit);
  double y = usableDpi(swapped ? g.xResolution : g.yResolution, g.resolutionUnit);
  // One of the two alone: the pixels are taken to be square.
  if (x == 0) x = y;
  if (y == 0) y = x;
  plan->resolutionAssumed = x == 0;
  if (plan->resolutionAssumed) x = y = plan->width >= kMinFullPageWidth ? plan->width * kFaxDpi / kFitWidth : kFaxDpi;
  if (!plan->resolutionAssumed) {
    const double wide = plan->width / x, tall = plan->rows / y;
    const PaperEstimate paper = outsideEveryPaper(std::min(wide, tall), std::max(wide, tall))
                                    ? paperEstimate(plan->width, plan->rows)
                                    : PaperEstimate{};
    if (paper.dpi > 0) {
      plan->estimatedPaper = paper.paper;
      plan->declaredXDpi = x;
      plan->declaredYDpi = y;
      x = y = paper.dpi;
    }
  }
  plan->xDpi = x;
  plan->yDpi = y;
}

// Where the (turned) page goes on the fax page: `w` x `h` pixels at xDpi x
// yDpi, brought to 204 dpi across and `lpi` down.
void placeOnFaxPage(uint32_t w, uint32_t h, double lpi, PagePlan* plan) {
  const double trueWidth = w * kFaxDpi / plan->xDpi;  // pixels at 204 dpi
  const uint64_t outWidth = plan->resolutionAssumed && w >= kMinFullPageWidth ? kFitWidth : pixels(trueWidth);
  const uint64_t outRows = pixels(h * lpi / plan->yDpi);
  ScaleSpec place;
  place.inWidth = w;
  place.inRows = h;
  place.pageWidth = kFitWidth;
  plan->outWidth = kFitWidth;
  // Longer than the paper once as wide as the fax page at most: shrunk on
  // both axes, by the larger of the two reductions, so that it fits whole,
  // centred across. Never cut, so never trimmed either.
  const double width = static_cast<double>(outWidth);
  const double rows = h * lpi / plan->yDpi;
  const double widthFitted = std::min(1.0, kFitWidth / width);
  if (plan->paperRows > 0 && pixels(rows * widthFitted) > plan->paperRows) {
    plan->shrink = std::min(widthFitted, static_cast<double>(plan->paperRows) / rows);
    place.outWidth = static_cast<uint32_t>(std::min<uint64_t>(pixels(width * plan->shrink), kFitWidth));
    place.outRows = static_cast<uint32_t>(std::min(pixels(rows * plan->shrink), plan->paperRows));
    place.left = static_cast<int32_t>((kFitWidth - place.outWidth) / 2);
    plan->scale = place;
    plan->outRows = place.outRows;
    return;
  }
  if (outWidth <= kFitWidth) {
    place.outWidth = static_cast<uint32_t>(outWidth);
    place.outRows = static_cast<uint32_t>(std::min<uint64_t>(outRows, UINT32_MAX));
    place.left = static_cast<int32_t>((kFitWidth - outWidth) / 2);
    plan->scale = place;
    plan->outRows = outRows;
    return;
  }
  // Wider than the fax page: scaled down, keeping the aspect ratio.
  const uint64_t fitRows = pixels(h * lpi / plan->yDpi * kFitWidth / trueWidth);
  ScaleSpec fit = place;
  fit.outWidth = kFitWidth;
  fit.outRows = static_cast<uint32_t>(std::min<uint64_t>(fitRows, UINT32_MAX));
  plan->scaleToFit = fit;
  plan->scale = fit;
  plan->outRows = fitRows;
  if (outWidth - kFitWidth <= kMaxTrimPixels) {
    plan->trim = true;
    place.outWidth = static_cast<uint32_t>(outWidth);
    place.outRows = static_cast<uint32_t>(std::min<uint64_t>(outRows, UINT32_MAX));
    place.left = -static_cast<int32_t>((outWidth - kFitWidth) / 2);
    plan->scale = place;
    plan->outRows = outRows;
  }
}

// Papers by their sides in inches, shorter first.
struct PaperSides {
  const char* name;
  double shortSide;
  double longSide;
};
constexpr double kMillimetresPerInch = 25.4;
constexpr PaperSides kA4{"A4", 210 / kMillimetresPerInch, 297 / kMillimetresPerInch};
constexpr PaperSides kLetter{"Letter", 8.5, 11};
constexpr PaperSides kLegal{"Legal", 8.5, 14};
constexpr PaperSides kTabloid{"11x17", 11, 17};
// What a page may be and still be a page: a fax is not sent from a sheet
// smaller than A5 scanned as it stands, nor larger than A3 or 11x17.
constexpr PaperSides kPapers[] = {{"A5", 148 / kMillimetresPerInch, 210 / kMillimetresPerInch},
                                  kA4,
                                  {"A3", 297 / kMillimetresPerInch, 420 / kMillimetresPerInch},
                                  kLetter,
                                  kLegal,
                                  kTabloid};
// The shapes a page is taken for, the fax papers first. The other ISO A and
// B sizes have A4's shape, Ledger and Statement 11x17's: a page of that
// shape is taken as the larger fax paper, whose text a wrong guess enlarges
// rather than shrinks.
constexpr PaperSides kShapes[] = {kA4, kLetter, kLegal, kTabloid};

}  // namespace

bool outsideEveryPaper(double shortInches, double longInches) {
  auto within = [](double side, double paper) { return side > paper / 2 && side < paper * 2; };
  for (const PaperSides& p : kPapers)
    if (within(shortInches, p.shortSide) && within(longInches, p.longSide)) return false;
  return true;
}

PaperEstimate paperEstimate(uint32_t width, uint32_t rows) {
  const double shortSide = std::min(width, rows), longSide = std::max(width, rows);
  if (!(shortSide > 0)) return {};
  const double shape = longSide / shortSide;
  for (const PaperSides& p : kShapes) {
    if (std::fabs(shape / (p.longSide / p.shortSide) - 1) > kPaperShapeTolerance) continue;
    const double dpi = std::max(shortSide / p.shortSide, longSide / p.longSide);
    if (dpi < kMinPaperDpi || dpi > kMaxPaperDpi) return {};
    return {dpi, p.name};
  }
  return {};
}

bool turnsToFit(double widthInches, double lengthInches) {
  return widthInches * kFaxDpi > kFitWidth + kMaxTrimPixels && widthInches > lengthInches &&
         widthInches <= lengthInches * kMaxTurnedAspect;
}

namespace {

void planFit(const PageGeometry& g, bool compress, bool turnRight, bool swapped, PagePlan* plan) {
  plan->fit = true;
  trueResolution(g, swapped, plan);
  uint32_t w = plan->width;
  uint32_t h = plan->rows;
  // Landscape and wider than the fax page: laid on it as a printer lays a
  // landscape page on portrait paper, its top to the left edge, or with -r
  // to the right (for media that would otherwise come out upside down). A
  // page with no resolution is as wide as the fax page, never wider. A
  // strip far wider than long (a banner, a single row) is no page on its
  // side: turned, it would come out a column many times the paper's length.
  if (!plan->resolutionAssumed && turnsToFit(w / plan->xDpi, h / plan->yDpi)) {
    plan->turn = true;
    plan->turnRight = turnRight;
    std::swap(w, h);
    std::swap(plan->xDpi, plan->yDpi);
  }
  placeOnFaxPage(w, h, compress ? kNormalLinesPerInch : kFineLinesPerInch, plan);
}

std::string dpiText(double x, double y) {
  char text[64];
  std::snprintf(text, sizeof text, "%gx%g dpi", std::round(x * 100) / 100, std::round(y * 100) / 100);
  return text;
}

}  // namespace

PagePlan planPage(const PageGeometry& g, bool fit, bool compress, Paper paper, bool turnRight) {
  PagePlan plan;
  plan.normal = compress;
  plan.paper = paper;
  plan.paperRows = paperRows(paper, compress ? kNormalLinesPerInch : kFineLinesPerInch);
  const uint16_t o = g.orientation;
  const bool known = o >= ORIENTATION_TOPLEFT && o <= ORIENTATION_LEFTBOT;
  const bool swapped = known && orientationSwapsAxes(o);
  // A quarter turn changes the width: only -f, which fits the page anyway,
  // turns such a page; otherwise it is converted as stored.
  plan.leftOnItsSide = swapped && !fit;
  plan.orientation = known && !plan.leftOnItsSide ? o : ORIENTATION_TOPLEFT;
  const bool turned = orientationSwapsAxes(plan.orientation);
  plan.width = turned ? g.rows : g.width;
  plan.rows = turned ? g.width : g.rows;
  const float yResolution = turned ? g.xResolution : g.yResolution;
  plan.resolutionClass = classifyResolution(yResolution, g.resolutionUnit, plan.width);
  const bool faxPage = isFaxWidth(plan.width) && plan.resolutionClass != ResolutionClass::Other;
  const ConversionMode mode = chooseMode(plan.resolutionClass, compress);
  const uint64_t rows = outputLines(mode, plan.rows);
  // On a paper, a fax page is kept as it is only when it fits it: as wide as
  // A4 and no longer than the paper.
  const bool fitsPaper = plan.paperRows == 0 || (plan.width == kFitWidth && rows <= plan.paperRows);
  if (!fit || (faxPage && fitsPaper)) {
    plan.mode = mode;
    plan.outWidth = plan.width;
    plan.outRows = rows;
    plan.longerThanPaper = faxPage && plan.paperRows > 0 && rows > plan.paperRows;
    return plan;
  }
  planFit(g, compress, turnRight, turned, &plan);
  return plan;
}

bool pairsRows(const PagePlan& plan) {
  // The plan that scales to fit instead has fewer rows, so the same holds
  // for it.
  return plan.fit && plan.normal && pairedScaleApplies(plan.scale);
}

bool needsWholePage(const PagePlan& plan) { return plan.fit || plan.orientation != ORIENTATION_TOPLEFT; }

PagePlan scaledToFit(const PagePlan& plan) {
  PagePlan fitted = plan;
  fitted.trim = false;
  fitted.scale = plan.scaleToFit;
  fitted.outRows = plan.scaleToFit.outRows;
  return fitted;
}

TiffBuffer reimagePage(const PagePlan& plan, const PageGeometry& g, TiffBuffer stored, PagePlan* built,
                       std::string* why) {
  *built = plan;
  TiffBuffer page = std::move(stored);
  uint32_t w = g.width;
  uint32_t h = g.rows;
  *why = "not enough memory for a " + std::to_string(w) + "x" + std::to_string(h) + " page";
  if (plan.orientation != ORIENTATION_TOPLEFT) {
    TiffBuffer upright = allocatePage(packedStride(plan.width) * plan.rows);
    if (!upright) return nullptr;
    orientPage(page.get(), w, h, plan.orientation, upright.get());
    page = std::move(upright);
    w = plan.width;
    h = plan.rows;
  }
  if (!plan.fit) {
    if (plan.mode == ConversionMode::Copy) return page;
    TiffBuffer out = allocatePage(packedStride(w) * plan.outRows);
    if (out) convertRows(page.get(), h, packedStride(w), plan.mode, out.get());
    return out;
  }
  if (plan.turn) {
    TiffBuffer turned = allocatePage(packedStride(h) * w);
    if (!turned) return nullptr;
    (plan.turnRight ? turnRight : turnLeft)(page.get(), w, h, turned.get());
    page = std::move(turned);
    std::swap(w, h);
  }
  TiffBuffer out = allocatePage(packedStride(kFitWidth) * plan.outRows);
  if (!out) return nullptr;
  // At normal resolution a page of at least twice the rows is drawn at fine
  // first and its rows taken in pairs (scalePagePaired): small print keeps
  // the gaps inside its letters.
  TiffBuffer twice;
  if (pairsRows(plan)) {
    twice = allocatePage(packedStride(kFitWidth) * 2 * uint64_t{plan.scale.outRows});
    if (!twice) return nullptr;
  }
  auto scale = [&](const ScaleSpec& placement, bool* inkCut, bool* noMemory) {
    return twice ? scalePagePaired(placement, page.get(), twice.get(), out.get(), inkCut, noMemory)
                 : scalePage(placement, page.get(), out.get(), inkCut, noMemory);
  };
  bool inkCut = false;
  bool noMemory = false;
  const std::string refused = "cannot be scaled from " + std::to_string(w) + "x" + std::to_string(h) + " to " +
                              std::to_string(plan.scale.outWidth) + "x" + std::to_string(plan.scale.outRows);
  if (!scale(plan.scale, &inkCut, &noMemory)) {
    if (!noMemory) *why = refused;
    return nullptr;
  }
  if (plan.trim && inkCut) {
    // Ink in the margins that would be cut: the page is scaled to fit instead.
    *built = scaledToFit(plan);
    if (!scale(built->scale, nullptr, &noMemory)) {
      if (!noMemory) *why = refused;
      return nullptr;
    }
  }
  // A dithered picture, whose every dot the scaler keeps, drawn from its
  // grey instead.
  built->redrawnPixels = redrawDitheredAreas(built->scale, page.get(), out.get());
  return out;
}

uint64_t bytesHeld(const PagePlan& plan, const PageGeometry& g) {
  if (!needsWholePage(plan)) return packedStride(plan.outWidth) * plan.outRows;
  // The steps of reimagePage, each buffer freed once the next is made.
  uint64_t current = packedStride(g.width) * g.rows;
  uint64_t most = current;
  auto step = [&](uint64_t next) {
    most = std::max(most, current + next);
    current = next;
  };
  uint32_t w = g.width;
  uint32_t h = g.rows;
  if (plan.orientation != ORIENTATION_TOPLEFT) {
    step(packedStride(plan.width) * plan.rows);
    w = plan.width;
    h = plan.rows;
  }
  if (!plan.fit) {
    if (plan.mode != ConversionMode::Copy) step(packedStride(w) * plan.outRows);
    return most;
  }
  if (plan.turn) step(packedStride(h) * w);
  // The page at twice the rows is held beside the output while it is made.
  const uint64_t twice = pairsRows(plan) ? packedStride(kFitWidth) * 2 * uint64_t{plan.scale.outRows} : 0;
  step(packedStride(kFitWidth) * plan.outRows + twice);
  return most;
}

std::string describeOrientation(const PagePlan& plan) {
  const char* what = nullptr;
  switch (plan.orientation) {
    case 2:
      what = "mirrored left to right";
      break;
    case 3:
      what = "turned half round";
      break;
    case 4:
      what = "mirrored top to bottom";
      break;
    case 5:  // a transpose: the quarter turn of 6, then a mirror
      what = "turned right and mirrored";
      break;
    case 6:  // the top stored at the left edge
      what = "turned right";
      break;
    case 7:
      what = "turned left and mirrored";
      break;
    case 8:  // the top stored at the right edge
      what = "turned left";
      break;
    default:
      return "";
  }
  return std::string(what) + " (Orientation " + std::to_string(plan.orientation) + ")";
}

std::string describeFit(const PagePlan& plan) {
  // The page upright, before the turn that lays a landscape page on the fax
  // page: its size and resolution as a reader would see it.
  std::string text = std::to_string(plan.width) + "x" + std::to_string(plan.rows);
  if (plan.resolutionAssumed) {
    text += plan.width >= kMinFullPageWidth
                ? " without a usable resolution (taken as 8.47 in wide, square pixels)"
                : " without a usable resolution (taken at 204 dpi, square pixels)";
  } else if (plan.estimatedPaper != nullptr) {
    // Declared for the upright page, which a turn leaves as it was.
    const double x = plan.declaredXDpi, y = plan.declaredYDpi;
    char size[96];
    std::snprintf(size, sizeof size, ", which would make it %.2f x %.2f in; taken as %s at %g dpi", plan.width / x,
                  plan.rows / y, plan.estimatedPaper, std::round(plan.xDpi * 100) / 100);
    text += " at " + dpiText(x, y) + size;
  } else {
    text += " at " + dpiText(plan.turn ? plan.yDpi : plan.xDpi, plan.turn ? plan.xDpi : plan.yDpi);
  }
  text += " ->";
  const std::string upright = describeOrientation(plan);
  if (!upright.empty()) text += " " + upright + ",";
  if (plan.turn) text += plan.turnRight ? " turned right," : " turned left,";
  const ScaleSpec& s = plan.scale;
  const bool sameSize = s.outWidth == s.inWidth && s.outRows == s.inRows;
  text += sameSize ? " kept at " : " scaled to ";
  text += std::to_string(s.outWidth) + "x" + std::to_string(s.outRows);
  if (plan.trim) text += ", trimmed to " + std::to_string(kFitWidth) + " (white margins)";
  if (s.outWidth < kFitWidth) text += ", centred on " + std::to_string(kFitWidth);
  if (plan.redrawnPixels > 0) {
    const uint64_t area = uint64_t{s.outWidth} * s.outRows;
    text += ", " + std::to_string(std::max<uint64_t>(1, plan.redrawnPixels * 100 / area)) +
            " % of it dithered, halftoned anew from its grey";
  }
  if (plan.shrink < 1) {
    // Floored, so that a page shrunk at all never reads as 100%.
    char percent[32];
    std::snprintf(percent, sizeof percent, "%g%%", std::floor(plan.shrink * 1000) / 10);
    text += std::string(", shrunk to ") + percent + " of its true size to fit " + paperName(plan.paper) + " (" +
            std::to_string(plan.paperRows) + " rows)";
  }
  return text;
}

uint64_t paperRows(Paper paper, double linesPerInch) {
  double inches = 0;
  switch (paper) {
    case Paper::Any:
      return 0;
    case Paper::A4:
      inches = 297 / 25.4;
      break;
    case Paper::Letter:
      inches = 11;
      break;
    case Paper::Legal:
      inches = 14;
      break;
  }
  return pixels(inches * linesPerInch);
}

const char* paperName(Paper paper) {
  switch (paper) {
    case Paper::A4:
      return "A4";
    case Paper::Letter:
      return "Letter";
    case Paper::Legal:
      return "Legal";
    case Paper::Any:
      break;
  }
  return "any";
}

double perInch(float resolution, uint16_t unit) {
  return unit == RESUNIT_CENTIMETER ? resolution * kCentimetresPerInch : resolution;
}

bool isFaxWidth(uint32_t width) { return width == 1728 || width == 2048 || width == 2432; }

ResolutionClass classifyResolution(float yResolution, uint16_t unit, uint32_t width) {
  if (yResolution == kNormalLinesPerInch) return ResolutionClass::Normal;
  if (yResolution == kFineLinesPerInch) return ResolutionClass::Fine;
  if (!(yResolution > 0.0f) || !std::isfinite(yResolution)) return ResolutionClass::Other;
  const double lpi = perInch(yResolution, unit);
  auto near = [lpi](double target) { return std::fabs(lpi - target) <= target * kResolutionTolerance; };
  if (near(kNormalLinesPerInch)) return ResolutionClass::Normal;
  if (near(kFineLinesPerInch)) return ResolutionClass::Fine;
  // 400 dpi is a common scanner setting too: only a page of fax width is a
  // superfine fax page.
  if (near(kSuperfineLinesPerInch) && isFaxWidth(width)) return ResolutionClass::Superfine;
  return ResolutionClass::Other;
}
