// What the tool says on standard error: its own "finefax: " lines, and
// libtiff's messages about the input, in libtiff's own words ("Module:
// message." and "Module: Warning, message.") after the tool's prefix and the
// page they are about, so that a queue converting many files at once can
// trace each one. At most kMaxLibraryMessages are shown a run, so that a
// hostile file cannot fill a log: the cap is the run's, not each page's,
// since a file may hold thousands of directories. libtiff's lines end with a
// full stop and the tool's own never do, so a reader can tell them apart.
// A message while a row decodes is how libtiff's fax decoders say that the
// row is damaged (they still return the row as decoded), and how libjpeg's
// warnings of corrupt data reach the tool, so every such message marks the
// row, but the one that a JPEG strip is progressive.
#include "finefax.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// V.17's fastest rate, which most fax machines reach.
constexpr double kLineBitsPerSecond = 14400;

// libtiff's note that a JPEG strip is progressive, as JPEG-in-TIFF is not
// meant to be: libtiff and libjpeg decode it as well as any other, so it
// is said, but says nothing of damage.
bool saysNoDamage(const char* fmt) {
  static const char kProgressive[] = "The JPEG strip/tile is encoded with progressive mode";
  return fmt != nullptr && std::strncmp(fmt, kProgressive, sizeof kProgressive - 1) == 0;
}

// libjpeg's own memory for one page, as JPEGMEM gives it (thousands of
// bytes, or millions with M). Progressive and multi-scan JPEG data is
// decoded from coefficients libjpeg holds for the whole strip or tile, two
// bytes a sample: a page of 20000 x 20000 in one such strip would take 800
// MB. libtiff refuses, before it decodes, a strip that would need more than
// libjpeg may have; the bound is the one every page is held to.
constexpr char kJpegMemory[] = "64M";
constexpr uint64_t kJpegMemoryBytes = uint64_t{64} * 1000 * 1000;

// How libtiff says so. Its message names the environment variables that
// would lift the bound, which are the tool's to set: the page's refusal
// says it in the tool's own words instead (read_grey.cc).
constexpr char kJpegMemoryRefusal[] = "Reading this image would require libjpeg to allocate at least ";

bool takeJpegMemoryRefusal(LibraryMonitor* m, const char* fmt, va_list ap) {
  constexpr size_t n = sizeof kJpegMemoryRefusal - 1;
  if (fmt == nullptr || std::strncmp(fmt, kJpegMemoryRefusal, n) != 0) return false;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  const unsigned long long needed = std::strtoull(text + n, nullptr, 10);
  m->jpegMemoryNeeded = std::max<uint64_t>(m->jpegMemoryNeeded, needed == 0 ? 1 : needed);
  m->jpegMemoryLimit = kJpegMemoryBytes;
  return true;
}

void libraryMessage(LibraryMonitor* m, const char* module, const char* kind, const char* fmt, va_list ap) {
  if ((m->decoding || m->probing) && !saysNoDamage(fmt)) m->complained = true;
  // Past its data every codec complains: that ends a probe, and is no damage.
  if (m->probing) return;
  if (!m->show) return;
  if (m->shown >= kMaxLibraryMessages) {
    ++m->unshown;
    return;
  }
  ++m->shown;
  std::fprintf(stderr, "finefax: %s: ", runOptions.inputName.c_str());
  if (m->page > 0) std::fprintf(stderr, "page %u: ", m->page);
  // libtiff names many messages by the file's own name, which is said.
  if (module != nullptr && runOptions.inputName != module) std::fprintf(stderr, "%s: ", module);
  std::fputs(kind, stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputs(".\n", stderr);
}

// The monitor inputOptions handed libtiff.
LibraryMonitor* monitorOf(void* userData) {
  return userData != nullptr ? static_cast<LibraryMonitor*>(userData) : &runState.library;
}

// Returning 1 keeps libtiff from passing the message on to its own handlers.
int libraryError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
  LibraryMonitor* m = monitorOf(userData);
  if (takeJpegMemoryRefusal(m, fmt, ap)) return 1;
  libraryMessage(m, module, "", fmt, ap);
  return 1;
}

int libraryWarning(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
  libraryMessage(monitorOf(userData), module, "Warning, ", fmt, ap);
  return 1;
}

const char* className(ResolutionClass c) {
  switch (c) {
    case ResolutionClass::Normal:
      return "normal";
    case ResolutionClass::Fine:
      return "fine";
    case ResolutionClass::Superfine:
      return "superfine";
    case ResolutionClass::Other:
      break;
  }
  return "not a fax resolution";
}

const char* modeText(ConversionMode mode) {
  switch (mode) {
    case ConversionMode::Double:
      return "doubled to";
    case ConversionMode::Halve:
      return "halved to";
    case ConversionMode::Quarter:
      return "four rows merged into one, to";
    case ConversionMode::Copy:
      break;
  }
  return "copied,";
}

// A resolution in dots per inch, to two decimals at most.
double dpiOf(const PageRecord& p, float resolution) {
  const double perInch =
      p.inResolutionUnit == RESUNIT_CENTIMETER ? resolution * 2.54 : static_cast<double>(resolution);
  return std::round(perInch * 100) / 100;
}

// "204x98 dpi", in inches whatever the page's unit, as -f's lines give it;
// "98 dpi down" without a resolution across; "" without a vertical one.
std::string resolutionText(const PageRecord& p) {
  if (!(p.inYResolution > 0)) return "";
  char text[96];
  if (p.inXResolution > 0) {
    std::snprintf(text, sizeof text, "%gx%g dpi", dpiOf(p, p.inXResolution), dpiOf(p, p.inYResolution));
  } else {
    std::snprintf(text, sizeof text, "%g dpi down", dpiOf(p, p.inYResolution));
  }
  return text;
}

// What a page takes on the line: its coded data at 14,400 bit/s. A call
// adds its own training, handshakes and the scan lines' minimum times.
std::string costText(uint64_t bytes) {
  char text[96];
  std::snprintf(text, sizeof text, "%llu bytes, %.1f s at 14,400 bit/s", static_cast<unsigned long long>(bytes),
                static_cast<double>(bytes) * 8 / kLineBitsPerSecond);
  return text;
}

// The page as it was read: "1728x1100 at 204x98 dpi (normal)".
std::string readText(const PageRecord& p) {
  const std::string resolution = resolutionText(p);
  const std::string what = resolution.empty()
                               ? "without a vertical resolution"
                               : "at " + resolution + " (" + className(p.resolutionClass) + ")";
  const std::string form = p.pageForm.empty() ? "" : p.pageForm + " ";
  return form + std::to_string(p.imageWidth) + "x" + std::to_string(p.uprightLines) + " " + what;
}

void reportConverted(const PageRecord& p) {
  const std::string cost = costText(p.codedBytes);
  if (!p.fitText.empty()) {
    std::fprintf(stderr, "finefax: %s: page %u: %s (%s, %gx%g), %s\n", runOptions.inputName.c_str(),
                 p.pageNumber, p.fitText.c_str(), codingName(),
                 static_cast<double>(outputSettings.xResolution), static_cast<double>(p.pageYResolution),
                 cost.c_str());
    return;
  }
  // The page as it is meant to be seen: what it was when not bilevel, its
  // size once upright, then how it was made upright and how its grey was
  // made bilevel.
  const std::string upright = p.orientationText.empty() ? "" : p.orientationText + ", ";
  const std::string treatment = p.pageTreatment.empty() ? "" : "; " + p.pageTreatment;
  std::fprintf(stderr, "finefax: %s: page %u: %s -> %s%s %u rows%s (%s, %gx%g), %s\n",
               runOptions.inputName.c_str(), p.pageNumber, readText(p).c_str(), upright.c_str(),
               modeText(p.mode), p.outLines, treatment.c_str(), codingName(),
               static_cast<double>(outputSettings.xResolution), static_cast<double>(p.pageYResolution),
               cost.c_str());
}

// --check's line for a page that needs no converting.
void reportAsItStands(const PageRecord& p) {
  std::fprintf(stderr, "finefax: %s: page %u: %s: a fax page as it stands, %s\n", runOptions.inputName.c_str(),
               p.pageNumber, readText(p).c_str(), costText(p.codedBytes).c_str());
}

// Under -a, and for --check, a page is whole and a fax page or it is not
// sendable: its line says so instead of what a plain run writes.
bool wholePagesOnly() { return runOptions.allOrNothing || runOptions.checkOnly; }

const char* notSendableWhole() {
  return runOptions.checkOnly ? "; not sendable whole" : "; not sendable whole (-a)";
}

// A page that a fax machine may refuse (a width it cannot print) or print at
// the wrong height (a resolution that is none of the fax ones) is converted
// as documented, and named.
void reportNotFaxGeometry(const PageRecord& p) {
  if (!p.fitText.empty()) return;  // a fax page now
  std::string what;
  if (!isFaxWidth(p.imageWidth)) {
    what = std::to_string(p.imageWidth) + " pixels wide, not a fax width (1728, 2048 or 2432)";
  }
  if (p.resolutionClass == ResolutionClass::Other) {
    const std::string resolution = resolutionText(p);
    if (!what.empty()) what += ", and ";
    what += resolution.empty() ? "without a vertical resolution"
                               : "at " + resolution + ", not a fax resolution (98, 196 or 392 lines per inch)";
  }
  if (what.empty()) return;
  if (wholePagesOnly()) {
    runState.unsendableSeen = true;
    reportLoss(runOptions.inputName, p.pageNumber, what + "; no fax page, so not sendable (-f fits it)");
    return;
  }
  reportLoss(runOptions.inputName, p.pageNumber,
             what + "; converted, but a fax machine may refuse or misprint it (-f fits it)");
}

// A fax page longer than the paper asked for (-P) goes out as it is without
// -f: what the receiving machine makes of it is its own choice.
void reportLongerThanPaper(const PageRecord& p) {
  if (p.overPaper.empty()) return;
  reportLoss(runOptions.inputName, p.pageNumber,
             "longer than the paper (" + p.overPaper +
                 "); converted as it is, and a fax machine may cut it, shrink it or print the rest on a second "
                 "sheet (-f shrinks it to fit)");
}

void reportRowsBeyond(const PageRecord& p) {
  if (p.tally.beyond != 0) {
    reportLost(runOptions.inputName, p.pageNumber,
               "its data holds " + std::to_string(p.tally.beyond) + " rows with ink after its last row (row " +
                   std::to_string(p.inLines) + "); they are not converted");
  }
  // A tiled page's ImageWidth lowered within its last column of tiles.
  if (p.tally.inkedRight != 0) {
    reportLost(runOptions.inputName, p.pageNumber,
               "its tiles hold ink right of its last column in " + std::to_string(p.tally.inkedRight) +
                   " rows; it is not converted");
  }
}

// A page stored turned a quarter (Orientation 5 to 8) goes out as stored,
// lying on its side: turning it would change its width. -f turns it.
void reportOnItsSide(const PageRecord& p) {
  if (p.storedOnItsSide == 0) return;
  reportLoss(runOptions.inputName, p.pageNumber,
             "stored turned a quarter (Orientation " + std::to_string(p.storedOnItsSide) +
                 "); converted as stored, on its side (-f turns it upright)");
}

// A row libtiff's decoder could not read back went out with its first pixel
// white (copy_pages.cc). That is a change of one pixel in a row of
// alternating pixels, no row lost, so the page stays converted (status 0,
// and -a writes it); but the page is no longer the input bit for bit, so it
// is said whether or not -v is given.
void reportFirstPixelsWhite(const PageRecord& p) {
  const uint32_t rows = p.tally.firstPixelWhite;
  if (rows == 0) return;
  reportLoss(runOptions.inputName, p.pageNumber,
             std::to_string(rows) + (rows == 1 ? " row alternates" : " rows alternate") +
                 " pixel by pixel from a black first pixel, which libtiff's fax decoder cannot read; written with " +
                 (rows == 1 ? "its" : "their") + " first pixel white");
}

void reportDamagedRows(const PageRecord& p) {
  const uint32_t damaged = p.tally.damaged;
  const uint32_t lost = p.tally.lost;
  if (damaged == 0 && lost == 0) return;
  const std::string of = " of " + std::to_string(p.inLines) + " rows ";
  const bool whole = wholePagesOnly();
  std::string what;
  if (damaged == 0) {
    what = std::to_string(lost) + of + "could not be decoded" +
           (whole ? notSendableWhole() : "; page written with each replaced by the row above it (white at the top)");
  } else if (lost == 0) {
    what = std::to_string(damaged) + of + "damaged (their data is corrupt)" +
           (whole ? notSendableWhole() : "; page written as decoded");
  } else {
    what = std::to_string(damaged) + of + "damaged and " + std::to_string(lost) + " could not be decoded" +
           (whole ? notSendableWhole()
                  : "; page written, each row that could not be decoded replaced by the row above it (white at "
                    "the top)");
  }
  reportLost(runOptions.inputName, p.pageNumber, what);
}

}  // namespace

LibraryWatch::LibraryWatch(Kind kind, LibraryMonitor* monitor) : monitor_(monitor), kind_(kind) {
  monitor_->complained = false;
  (kind_ == Kind::Probing ? monitor_->probing : monitor_->decoding) = true;
}

LibraryWatch::~LibraryWatch() {
  (kind_ == Kind::Probing ? monitor_->probing : monitor_->decoding) = false;
  // A probe's words end the probe, and say nothing of the page.
  if (kind_ == Kind::Probing) monitor_->complained = false;
}

TiffOptions inputOptions() {
  // libjpeg reads its bound from the environment when libtiff sets up a
  // JPEG page's decoder; libtiff skips its own check when told to allow
  // large allocations. Whatever the caller's environment says, the input's
  // pages are held to the tool's bound.
  setenv("JPEGMEM", kJpegMemory, 1);
  unsetenv("LIBTIFF_ALLOW_LARGE_LIBJPEG_MEM_ALLOC");
  TiffOptions options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), libraryError, &runState.library);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), libraryWarning, &runState.library);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPageBytes));
  return options;
}

// A run-wide count: the messages a file of thousands of directories draws
// are about no one page.
void endLibraryMessages() {
  if (runState.library.unshown == 0) return;
  reportLoss(runOptions.inputName, 0,
             std::to_string(runState.library.unshown) + " more messages from " + runState.library.library +
                 " not shown (at most " +
                 std::to_string(kMaxLibraryMessages) + " are shown a run)");
  runState.library.unshown = 0;
}

void reportLibraryMessage(const char* library, const std::string& text) {
  runState.library.library = library;
  if (!runState.library.show) return;
  if (runState.library.shown >= kMaxLibraryMessages) {
    ++runState.library.unshown;
    return;
  }
  ++runState.library.shown;
  reportLoss(runOptions.inputName, runState.library.page, std::string(library) + ": " + text);
}

void reportLoss(const std::string& file, uint32_t page, const std::string& message) {
  if (page > 0) {
    std::fprintf(stderr, "finefax: %s: page %u: %s\n", file.c_str(), page, message.c_str());
  } else {
    std::fprintf(stderr, "finefax: %s: %s\n", file.c_str(), message.c_str());
  }
}

void reportLost(const std::string& file, uint32_t page, const std::string& message) {
  reportLoss(file, page, message);
  ++runState.lossesSaid;
}

void reportWrittenPage(const PageRecord& p) {
  runState.codedBytes += p.codedBytes;
  if (runOptions.checkOnly) {
    // Whole and a fax page as stored: nothing for converting to do. Any
    // other page gets the line -v gives it, what converting makes of it.
    // A row written with its first pixel white is a change too.
    const bool whole = p.whole && p.tally.damaged == 0 && p.tally.lost == 0 && p.tally.beyond == 0 &&
                       p.tally.firstPixelWhite == 0;
    if (p.faxAsStored && whole) {
      reportAsItStands(p);
    } else {
      reportConverted(p);
      ++runState.pagesToConvert;
    }
  } else if (runOptions.verbose) {
    reportConverted(p);
  }
  reportNotFaxGeometry(p);
  reportLongerThanPaper(p);
  reportOnItsSide(p);
  reportFirstPixelsWhite(p);
  reportDamagedRows(p);
  reportRowsBeyond(p);
}

void reportRunCost() {
  if (!runOptions.verbose && !runOptions.checkOnly) return;
  if (runState.pageCount == 0) return;
  std::fprintf(stderr, "finefax: %s: %u %s, %s\n", runOptions.inputName.c_str(), runState.pageCount,
               runState.pageCount == 1 ? "page" : "pages", costText(runState.codedBytes).c_str());
}

void reportSkipped(uint32_t newSubfileType, uint32_t pagesSeen) {
  if (!runOptions.verbose) return;
  const char* what = (newSubfileType & FILETYPE_MASK) != 0 ? "a transparency mask" : "a reduced-resolution image";
  const std::string where = pagesSeen == 0 ? "before page 1" : "after page " + std::to_string(pagesSeen);
  std::fprintf(stderr, "finefax: %s: %s: %s (NewSubfileType %u), not a page; skipped\n", runOptions.inputName.c_str(),
               where.c_str(), what, newSubfileType);
}
