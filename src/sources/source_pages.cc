// The page loop of a document source (page_source.h): each page the source
// hands over is planned as -f plans a grey TIFF page, built from its rows by
// the same page builder (pages/grey_page.h), written by the same writer and
// reported in the same words. Only what a TIFF directory would say comes
// from the source instead: the page's size, density and orientation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "finefax.h"
#include "pages/grey_page.h"
#include "pages/page_checks.h"
#include "sources/page_source.h"

namespace {

PageGeometry geometryOf(const SourcePage& page) {
  PageGeometry g;
  g.width = page.width;
  g.rows = page.rows;
  // No density, or one the source found implausible: the plan takes the
  // page as it takes a TIFF page without a resolution.
  const bool known = page.xDpi > 0 && page.yDpi > 0 && std::isfinite(page.xDpi) && std::isfinite(page.yDpi);
  g.xResolution = known ? static_cast<float>(page.xDpi) : 0.0f;
  g.yResolution = known ? static_cast<float>(page.yDpi) : 0.0f;
  g.resolutionUnit = RESUNIT_INCH;
  g.orientation = page.orientation >= 1 && page.orientation <= 8 ? page.orientation : ORIENTATION_TOPLEFT;
  return g;
}

// Reads the page's rows into `builder`. A row that cannot be had ends the
// page's reading: it and the rows after it stand in as the last row read
// (white at the top), as rows of a TIFF page that do not decode. Returns
// the rows read.
uint32_t readRows(PageSource* source, const PageGeometry& g, GreyPageBuilder* builder) {
  // Two rows in turn: the one being read, and the last read whole, which
  // stands in for those that cannot be had.
  std::vector<uint8_t> rows(2 * size_t{g.width}, 255);
  uint8_t* reading = rows.data();
  uint8_t* last = rows.data() + g.width;
  uint32_t read = 0;
  for (uint32_t r = 0; r < g.rows; ++r) {
    const uint8_t* row = last;
    if (read == r) {
      std::string why;
      if (source->readRow(reading, &why)) {
        ++read;
        row = reading;
        std::swap(reading, last);
      } else {
        reportLoss(runOptions.inputName, runState.library.page,
                   (why.empty() ? std::string("a row cannot be read") : why) + " (row " + std::to_string(r + 1) +
                       " of " + std::to_string(g.rows) + ")");
      }
    }
    builder->push(row, r);
  }
  return read;
}

// Why a page of this form cannot be held at all: "" when it can.
std::string formRefusal(const SourcePage& page) {
  if (page.width == 0 || page.rows == 0) return "empty page (" + sizeText(page.width, page.rows) + ")";
  if (page.width > kMaxPageWidth) return "page too large (" + sizeText(page.width, page.rows) + ")";
  return "";
}

// These pages hold no fax rows to copy: drawn anew, whatever -f says.
PagePlan planOf(const PageGeometry& g) {
  return planPage(g, true, runOptions.compressMode, runOptions.paper, runOptions.turnRight);
}

// Why the page's buffers are more than a page may hold ("" when they are
// not), *sizes and *holding filled as far as they were worked out.
std::string sizeRefusal(const SourcePage& page, const PageGeometry& g, const PagePlan& plan, GreyPageSizes* sizes,
                        GreyHolding* holding) {
  std::string why = sizeGreyPage(g, plan, true, sizes);
  if (!why.empty()) return why;
  // Reading holds the source's own buffers and the two rows of readRows.
  const uint64_t reading = page.heldBytes + 2 * uint64_t{g.width};
  const Refusal tooMuch =
      admitGreyHolding(*sizes, true, GreyReading{reading, "reading it", page.heldBytes, "the decoder's"},
                       sizeText(g.width, g.rows) + ", fitted " + sizeText(plan.outWidth, plan.outRows), holding);
  return tooMuch.refused() ? tooMuch.text() : "";
}

// Builds the page the source describes in `page` into *record. Returns
// false after refusing it.
bool buildPage(PageSource* source, const SourcePage& page, PageContext* context, PageRecord* record) {
  std::string why = formRefusal(page);
  if (!why.empty()) {
    refusePage(why);
    return false;
  }
  const PageGeometry g = geometryOf(page);
  const PagePlan plan = planOf(g);
  why = outputRoomFor(plan, g.width, g.rows);
  GreyPageSizes sizes;
  GreyHolding holding;
  if (why.empty()) why = sizeRefusal(page, g, plan, &sizes, &holding);
  if (!why.empty()) {
    refusePage(why);
    return false;
  }
  GreyPageBuilder builder;
  why = builder.start(g, plan, sizes, true, runOptions.greyTreatment, holding.keepTwin, false);
  if (!why.empty()) {
    refusePage(why);
    return false;
  }
  const uint32_t read = readRows(source, g, &builder);
  if (read == 0) {
    refusePage("no row could be decoded");
    return false;
  }
  GreyOutcome outcome;
  PagePlan builtBy;
  TiffBuffer built = builder.finish(plan, &builtBy, &outcome, &why);
  if (!built) {
    refusePage(why.empty() ? "not enough memory" : why);
    return false;
  }
  if (!outputAffordable(built.get(), builtBy)) return false;
  RowTally tally;
  tally.lost = g.rows - read;
  tally.damaged = std::min(source->damagedRows(), read);
  takePage(g, builtBy, tally, runOptions.compressMode, context, record);
  takeGreyOutcome(page.form, page.note, outcome, record);
  record->rows = std::move(built);
  return true;
}

void copySourceChain(TIFF* output, PageSource* source, uint64_t inputBytes, uint32_t first, uint32_t last) {
  runState.openPage = 0;
  runState.writeFailed = false;
  countSourceData(inputBytes);
  if (first > last) return;
  const uint32_t limit = last - first + 1;
  PageContext context;
  for (uint32_t index = 0;; ++index) {
    SourcePage page;
    std::string why;
    const SourceStep step = source->nextPage(&page, &why);
    if (step == SourceStep::End) return;
    if (step == SourceStep::Failed) {
      if (context.pagesSeen == 0) {
        reportLost(runOptions.inputName, 0, why);
      } else {
        reportLost(runOptions.inputName, context.pagesSeen + 1, why + "; this page and any after it are lost");
      }
      return;
    }
    if (index < first) continue;  // passed over, not counted
    if (context.pagesSeen == limit) {
      reportLost(runOptions.inputName, 0,
                 "more than " + std::to_string(limit) + " pages; pages after page " +
                     std::to_string(context.pagesSeen) + " are not converted");
      return;
    }
    PageRecord record;
    record.pageNumber = ++context.pagesSeen;
    runState.library.page = record.pageNumber;
    if (step == SourceStep::Lost) {
      refusePage(why);
      continue;
    }
    const uint32_t lossesBefore = runState.lossesSaid;
    if (!buildPage(source, page, &context, &record)) continue;
    record.result = PageResult::Converted;
    record.whole = runState.lossesSaid == lossesBefore;
    if (!writePage(output, &record)) return;
    reportWrittenPage(record);
  }
}

}  // namespace

std::string sourcePageTooLarge(const SourcePage& page) {
  std::string why = formRefusal(page);
  if (!why.empty()) return why;
  const PageGeometry g = geometryOf(page);
  GreyPageSizes sizes;
  GreyHolding holding;
  return sizeRefusal(page, g, planOf(g), &sizes, &holding);
}

bool densityPlausible(uint32_t width, uint32_t rows, double xDpi, double yDpi, std::string* note) {
  if (!(xDpi > 0 && yDpi > 0)) return true;  // none: nothing to judge
  const double wide = width / xDpi;
  const double tall = rows / yDpi;
  if (wide <= kMaxPlausibleInches && tall <= kMaxPlausibleInches) return true;
  char text[160];
  std::snprintf(text, sizeof text, "density %gx%g dpi would make it %.1f x %.1f in; taken as none", xDpi, yDpi, wide,
                tall);
  *note = text;
  return false;
}

void copySourcePages(TIFF* output, PageSource* source, uint64_t inputBytes, uint32_t first, uint32_t last) {
  copySourceChain(output, source, inputBytes, first, last);
  endLibraryMessages();
}
