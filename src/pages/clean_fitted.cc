// Cleaning a fitted page before it is written, and its words for -v.
#include "pages/clean_fitted.h"

#include <cstdio>
#include <string>

#include "finefax.h"
#include "image/page_cleanup.h"

namespace {

// "3 %", or "under 1 %" for a trace.
std::string shareText(uint64_t part, uint64_t whole) {
  // Adding half of `whole` rounds to the nearest percent: 5 of 1000 gives 1, 4 gives 0 and so
  // reads "under 1 %". A `whole` of 0 skips the division.
  const uint64_t percent = whole == 0 ? 0 : (part * 100 + whole / 2) / whole;
  return percent == 0 ? "under 1 %" : std::to_string(percent) + " %";
}

}  // namespace

void cleanFittedPage(PageRecord* page) {
  // Each note below opens with "; " because it continues text already there.
  if (page->fitText.empty()) return;
  CleanPage p;
  p.bits = page->rows.get();
  p.width = page->imageWidth;
  p.rows = page->outLines;
  // 147 lies midway between 98 and 196, so the nearer of the two is taken.
  p.yDpi = page->pageYResolution < 147.0f ? 98 : 196;
  const CleanupReport done = cleanPage(p);
  if (done.borderPixels > 0) {
    page->fitText += "; dark border cleared (" + shareText(done.borderPixels, uint64_t{p.width} * p.rows) +
                        " of the page)";
  }
  if (done.specks > 0) {
    page->fitText += "; " + std::to_string(done.specks) + (done.specks == 1 ? " speck" : " specks") + " removed";
  }
  // Hundredths of a degree, with the sign dropped first because `%` keeps it: -125 becomes 125 and
  // prints as "1.25 degrees up to the right".
  const int32_t size = done.skew < 0 ? -done.skew : done.skew;
  const char* way = done.skew > 0 ? "down to the right" : "up to the right";
  char text[200];
  // At most one lean note is added, and levelling takes precedence.
  if (done.levelled) {
    std::snprintf(text, sizeof text, "; levelled, its lines leaning %d.%02d degrees %s%s", size / 100, size % 100, way,
                  done.uprightLeft ? ", upright strokes left leaning (the page is too narrow to stand them upright)" : "");
    page->fitText += text;
  } else if (done.offPage) {
    std::snprintf(text, sizeof text, "; its lines leaning %d.%02d degrees %s, left as they are (levelled, its ink would leave the page)",
                  size / 100, size % 100, way);
    page->fitText += text;
  } else if (done.skewFound && done.uneven && size > kLevelFrom) {
    std::snprintf(text, sizeof text, "; its lines leaning %d.%02d degrees %s unevenly, left as they are", size / 100,
                  size % 100, way);
    page->fitText += text;
  }
}
