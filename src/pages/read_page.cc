// The page reader: selects one input page and builds it, whole, at the
// output's vertical resolution. The page's vertical resolution puts it in a
// class (normal, fine, superfine or other); the class and -c decide whether
// its rows are copied, doubled, or OR-merged two or four into one, so that it
// prints at its true height. BlackIsZero rows, and palette rows whose entry 0
// is the darker colour, are inverted so that every page comes out WhiteIsZero. A page is either built completely, with every row
// stored, or refused with a diagnostic; nothing is ever stored beyond the
// page.
#include "finefax.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "image/buffer.h"
#include "image/row_modes.h"
#include "pages/fit_page.h"
#include "pages/page_checks.h"
#include "pages/grey_page.h"
#include "pages/read_grey.h"
#include "pages/strip_audit.h"

namespace {


// What a page's directory says about it.
struct PageInfo {
  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t resolutionUnit = RESUNIT_INCH;
  float xResolution = 0.0f;  // 0 when the page has none
  float yResolution = 0.0f;  // 0 when the page has none
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool tiled = false;
};

// Moves the input to directory `index`. The directory after the current one
// is read in place, so a run walks the chain once instead of from the start
// every page; the first page, read when the file was opened, is not read
// again.
bool selectPage(TIFF* input, uint32_t index) {
  if (TIFFCurrentDirectory(input) == index) return true;
  if (index > 0 && TIFFCurrentDirectory(input) == index - 1) {
    return TIFFReadDirectory(input) == 1;
  }
  return TIFFSetDirectory(input, static_cast<tdir_t>(index)) == 1;
}

PageInfo describePage(TIFF* input) {
  PageInfo page;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &page.length);
  TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
  TIFFGetField(input, TIFFTAG_PHOTOMETRIC, &page.photometric);
  TIFFGetFieldDefaulted(input, TIFFTAG_COMPRESSION, &page.compression);
  TIFFGetFieldDefaulted(input, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
  TIFFGetField(input, TIFFTAG_XRESOLUTION, &page.xResolution);
  TIFFGetField(input, TIFFTAG_YRESOLUTION, &page.yResolution);
  TIFFGetFieldDefaulted(input, TIFFTAG_ORIENTATION, &page.orientation);
  page.tiled = TIFFIsTiled(input) != 0;
  return page;
}

// Why the page cannot be converted, or "" when it can be tried.
std::string whyRefused(const PageInfo& page) {
  if (page.width == 0 || page.length == 0) return "empty page (" + sizeText(page.width, page.length) + ")";
  if (page.width > kMaxPageWidth) return "page too large (" + sizeText(page.width, page.length) + ")";
  if (TIFFIsCODECConfigured(page.compression) == 0) {
    return "compression " + std::to_string(page.compression) + " cannot be decoded";
  }
  return "";
}

void refuse(const std::string& why, const char* hint = "") { refusePage(why, hint); }

// Takes over a text field when the page has one; otherwise the last text seen
// stays. libtiff's pointer is valid only until the next directory is read.
void takeText(TIFF* input, ttag_t tag, std::string* text) {
  const char* value = nullptr;
  if (TIFFGetField(input, tag, &value) == 1 && value != nullptr) *text = value;
}

// Whether `text` is of `form`, where a 9 stands for any digit and every
// other character for itself.
bool isOfForm(const std::string& text, const char* form) {
  if (text.size() != std::strlen(form)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (form[i] == '9' ? !digit : text[i] != form[i]) return false;
  }
  return true;
}

// TIFF's one form of a date, 19 characters; and the forms that differ from
// it only in their separators, which fax stacks and scanners write ("2013/08/22
// 02:37:09" is a common fax stack's, the others ISO 8601's): taken over in
// TIFF's form, as the same instant.
constexpr char kTiffDateTime[] = "9999:99:99 99:99:99";
constexpr const char* kNearDateTimes[] = {"9999/99/99 99:99:99", "9999-99-99 99:99:99", "9999-99-99T99:99:99"};

// Takes over the page's DateTime when it has one of TIFF's form, or of a
// near form (rewritten in TIFF's). Any other (binary bytes, another format,
// an empty text) would go into the output as a field no reader can parse: it
// is dropped, with a note, as if absent, and the last good one stays. The
// page itself is whole: the status is kept.
void takeDateTime(TIFF* input, std::string* dateTime) {
  const char* value = nullptr;
  if (TIFFGetField(input, TIFFTAG_DATETIME, &value) != 1 || value == nullptr) return;
  std::string text = value;
  bool near = false;
  for (const char* form : kNearDateTimes) near = near || isOfForm(text, form);
  if (near) {
    text[4] = ':';
    text[7] = ':';
    text[10] = ' ';
  }
  if (isOfForm(text, kTiffDateTime)) {
    *dateTime = text;
    return;
  }
  reportLoss(runOptions.inputName, runState.library.page,
             "its DateTime is not of the form YYYY:MM:DD HH:MM:SS; left out of the output page");
}

// Whether the page's decoded rows must be inverted to come out WhiteIsZero
// (a 0 bit white). A BlackIsZero page always is. A palette page shows its
// darker colour-map entry as black: it is inverted exactly when entry 0 is
// darker than entry 1 by luminance (0.299 R + 0.587 G + 0.114 B, in integers
// so that no rounding decides), so a scan stored with entry 0 black keeps
// its look. A page libtiff reads as palette always has a colour map of two
// entries here (it refuses a palette page without one).
bool invertsToWhiteIsZero(TIFF* input, uint16_t photometric) {
  if (photometric == PHOTOMETRIC_MINISBLACK) return true;
  if (photometric != PHOTOMETRIC_PALETTE) return false;
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (TIFFGetField(input, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr || green == nullptr ||
      blue == nullptr) {
    return false;
  }
  auto luminance = [&](int entry) {
    return 299 * uint64_t{red[entry]} + 587 * uint64_t{green[entry]} + 114 * uint64_t{blue[entry]};
  };
  return luminance(0) < luminance(1);
}

// Decodes input rows in increasing order into two alternating buffers. A row
// that fails to decode is replaced by the last row that did (white before the
// first), so a decoder's half-written garbage never reaches the page. A row
// during which libtiff complained is kept as decoded, and counted.
struct RowSource {
  TIFF* input;
  uint8_t* buffers[2];
  const uint8_t* lastGood;
  uint32_t failures;
  uint32_t damaged;
  bool clean;   // the last row read decoded without a word from libtiff
  bool failed;  // the last row read did not decode at all
  const Buffer<uint8_t>* badStrips;  // strips known damaged before decoding: 1 a damaged one
  uint32_t rowsPerStrip;
  // A codec libtiff decodes only a strip at a time (JBIG): the strip in
  // hand, rows of bytesPerRow; nullptr for the others.
  uint8_t* strip = nullptr;
  uint32_t length = 0;
  uint64_t bytesPerRow = 0;
  uint32_t stripIndex = UINT32_MAX;
  uint64_t stripRows = 0;   // rows of it that decoded
  bool stripClean = false;  // decoded without a word from libtiff

  const uint8_t* read(uint32_t row) {
    uint8_t* target = lastGood == buffers[0] ? buffers[1] : buffers[0];
    if (strip != nullptr) return readFromStrip(row, target);
    int status = 0;
    bool complained = false;
    {
      const LibraryWatch watch(LibraryWatch::Kind::Decoding);
      status = TIFFReadScanline(input, target, row, 0);
      complained = watch.complained();
    }
    clean = status >= 0 && !complained;
    failed = status < 0;
    if (status < 0) {
      ++failures;
      return lastGood;
    }
    // A row of a strip whose checksum failed decoded as libtiff saw it: it
    // is damaged, but no reason to refuse the page as undecodable.
    if (complained || (!badStrips->empty() && (*badStrips)[row / rowsPerStrip])) ++damaged;
    lastGood = target;
    return target;
  }

  const uint8_t* readFromStrip(uint32_t row, uint8_t* target) {
    const uint32_t index = row / rowsPerStrip;
    const uint64_t first = uint64_t{index} * rowsPerStrip;
    if (index != stripIndex) {
      stripIndex = index;
      const uint64_t rows = std::min<uint64_t>(rowsPerStrip, length - first);
      stripRows = 0;
      stripClean = false;
      uint64_t jbigRows = 0;
      const Refusal why = checkJbigHeader(input, index, rows, &jbigRows);
      if (why.refused()) {
        reportLost(runOptions.inputName, runState.library.page, why.text());
      } else {
        const LibraryWatch watch(LibraryWatch::Kind::Decoding);
        const tmsize_t got = TIFFReadEncodedStrip(input, index, strip, static_cast<tmsize_t>(rows * bytesPerRow));
        // Data of fewer rows than the strip fills only those (libtiff says
        // so, and still returns the whole strip): the rest are lost rows.
        stripRows = got < 0 ? 0 : std::min(static_cast<uint64_t>(got) / bytesPerRow, jbigRows);
        stripClean = !watch.complained() || jbigRows < rows;
      }
    }
    const uint64_t at = row - first;
    failed = at >= stripRows;
    clean = !failed && stripClean;
    if (failed) {
      ++failures;
      return lastGood;
    }
    std::memcpy(target, strip + at * bytesPerRow, static_cast<size_t>(bytesPerRow));
    if (!stripClean) ++damaged;
    lastGood = target;
    return target;
  }

  // A row not asked of libtiff: it stands in as a failed row does.
  const uint8_t* skip() {
    ++failures;
    clean = false;
    failed = true;
    return lastGood;
  }
};

// The last row of the strip that holds `row`. A row that cannot be decoded
// means its strip cannot be read or its data has run out: libtiff would try,
// and fail, again for every later row of the strip, and a few bytes can
// declare a strip of 2^28 rows.
uint32_t lastRowOfStrip(uint32_t row, uint32_t rowsPerStrip, uint32_t length) {
  const uint64_t end = (uint64_t{row} / rowsPerStrip + 1) * rowsPerStrip;
  return static_cast<uint32_t>(std::min<uint64_t>(end, length) - 1);
}

// Builds the page (pageBytes, rows of n bytes) from the input's `length`
// rows. The page is allocated at the first row that decodes cleanly; the rows
// before it stand as white, the cleared page left as it is. So a page of which
// nothing decodes, however large it says it is, costs its decoding and no
// more. Returns nullptr when no row decoded cleanly, with *outOfMemory set
// when the allocation failed instead.
TiffBuffer buildPage(RowSource* source, uint64_t pageBytes, ConversionMode mode, uint32_t length, uint32_t n,
                     bool invert, bool* outOfMemory) {
  *outOfMemory = false;
  TiffBuffer page;
  uint64_t lostUntil = 0;  // rows below this stand in without being read
  for (uint32_t r = 0; r < length; ++r) {
    const bool skipped = r < lostUntil;
    const uint8_t* row = skipped ? source->skip() : source->read(r);
    if (!skipped && source->failed) lostUntil = uint64_t{lastRowOfStrip(r, source->rowsPerStrip, length)} + 1;
    if (!page) {
      if (!source->clean) continue;
      page.reset(static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(pageBytes))));
      if (!page) {
        *outOfMemory = true;
        return nullptr;
      }
      // White, for the rows before this one and for merges into it.
      _TIFFmemset(page.get(), 0, static_cast<tmsize_t>(pageBytes));
    }
    putRow(page.get(), r, row, n, mode, invert);
  }
  return page;
}

// The page's geometry as planPage takes it.
PageGeometry geometryOf(const PageInfo& info) {
  PageGeometry g;
  g.width = info.width;
  g.rows = info.length;
  g.xResolution = info.xResolution;
  g.yResolution = info.yResolution;
  g.resolutionUnit = info.resolutionUnit;
  g.orientation = info.orientation;
  return g;
}

// True for the codecs libtiff decodes a whole strip at a time only.
bool decodesWholeStrips(uint16_t compression) { return compression == COMPRESSION_JBIG; }

// The strip a whole-strip codec decodes into: RowsPerStrip rows, or the
// page's when fewer.
uint64_t stripBufferBytes(const PageInfo& info, uint32_t rowsPerStrip) {
  return packedStride(info.width) * std::min(rowsPerStrip, info.length);
}

// The output's coding, in a refusal's words.
std::string codedWords() {
  if (outputSettings.compression == COMPRESSION_CCITTFAX4) return "Group 4";
  return (outputSettings.group3Options & GROUP3OPT_2DENCODING) != 0 ? "two-dimensional Group 3" : "Group 3";
}

// Refuses, before anything is allocated, a page whose buffers would pass
// the limits: the output page, and the page as stored when it is decoded
// whole; one that would be much larger than its data, decoded or held at
// once; and one whose output the run cannot afford at the least.
bool withinLimits(TIFF* input, const PageInfo& info, const PagePlan& plan) {
  const uint64_t storedBytes = packedStride(info.width) * info.length;
  const uint64_t pageBytes = packedStride(plan.outWidth) * plan.outRows;
  const bool whole = needsWholePage(plan);
  std::string size = sizeText(info.width, info.length);
  if (plan.fit) size += ", fitted " + sizeText(plan.outWidth, plan.outRows);
  if (plan.outRows > UINT32_MAX || pageBytes > kMaxPageBytes || (whole && storedBytes > kMaxPageBytes)) {
    refuse("page too large (" + size + ")");
    return false;
  }
  const std::string noRoom = outputRoomFor(plan, size);
  if (!noRoom.empty()) {
    refuse(noRoom);
    return false;
  }
  uint64_t held = bytesHeld(plan, geometryOf(info));
  if (decodesWholeStrips(info.compression)) held += stripBufferBytes(info, rowsPerStripOf(input));
  const Refusal overBudget = chargeDecoding(input, info.compression, info.width, info.length, held);
  if (overBudget.refused()) {
    refuse(overBudget.text());
    return false;
  }
  return true;
}

// Says that what the page's data holds past its `length` rows was not all
// read: the run's decoding budget ended first.
void reportBeyondUnchecked(uint32_t length) {
  reportLost(runOptions.inputName, runState.library.page,
             "its data goes on after its last row (row " + std::to_string(length) +
                 "), further than the run's decoding budget reaches; what it holds there was not read and is "
                 "not converted");
}

// Decodes the page's rows into a page of `outLines` rows converted by
// `mode`, WhiteIsZero. Returns nullptr, after refusing the page, when no
// row decodes or memory runs out.
TiffBuffer decodePage(TIFF* input, const PageInfo& info, const DirectoryCheck& directory, ConversionMode mode,
                      uint64_t outLines, RowTally* counts) {
  const uint64_t bytesPerRow = packedStride(info.width);
  if (TIFFScanlineSize64(input) != bytesPerRow) {
    refuse("unexpected row size for a " + std::to_string(info.width) + "-pixel bilevel row");
    return nullptr;
  }
  const std::string noMemory = "not enough memory for a " + sizeText(info.width, info.length) + " page";
  TiffBuffer rows(static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(3 * bytesPerRow))));
  if (!rows) {
    refuse(noMemory);
    return nullptr;
  }
  _TIFFmemset(rows.get(), 0, static_cast<tmsize_t>(3 * bytesPerRow));
  const bool invert = invertsToWhiteIsZero(input, info.photometric);
  // The stand-in before any row decodes is white in the page's own sense.
  uint8_t* white = rows.get() + 2 * bytesPerRow;
  if (invert) std::memset(white, 0xff, bytesPerRow);

  const uint32_t rowsPerStrip = rowsPerStripOf(input);
  Buffer<uint8_t> badStrips;
  SurplusRows deflateSurplus{info.width, bytesPerRow, static_cast<uint8_t>(invert ? 0xff : 0), {}, 0, {}};
  bool unchecked = false;
  if (!findBadStreamStrips(input, info.compression, rowsPerStrip, info.length, bytesPerRow, decodingLeft(),
                           &deflateSurplus, &badStrips, &unchecked)) {
    refuse(noMemory);
    return nullptr;
  }
  RowSource source{input, {rows.get(), rows.get() + bytesPerRow}, white, 0, 0, false, false, &badStrips,
                   rowsPerStrip};
  TiffBuffer strip;
  if (decodesWholeStrips(info.compression)) {
    strip.reset(static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(stripBufferBytes(info, rowsPerStrip)))));
    if (!strip) {
      refuse(noMemory);
      return nullptr;
    }
    source.strip = strip.get();
    source.length = info.length;
    source.bytesPerRow = bytesPerRow;
  }
  bool outOfMemory = false;
  TiffBuffer page = buildPage(&source, bytesPerRow * outLines, mode, info.length,
                              static_cast<uint32_t>(bytesPerRow), invert, &outOfMemory);
  // A page of which nothing decoded cleanly would go out as white or
  // garbage, and look like a page.
  if (!page) refuse(outOfMemory ? noMemory : "no row could be decoded");
  counts->lost = source.failures;
  counts->damaged = source.damaged;
  if (!page) return page;
  // Past a row that did not decode cleanly the codec stands nowhere useful.
  // A whole-strip codec has nothing past the page to read: the header
  // check refused JBIG data of more rows than the strip.
  if (source.clean && !source.strip) {
    const RowsBeyond beyond = probeRowsBeyond(input, directory, info.length, bytesPerRow, invert);
    counts->beyond = beyond.inked;
    unchecked = unchecked || beyond.unchecked;
  }
  counts->beyond += deflateSurplus.inked;
  if (unchecked) reportBeyondUnchecked(info.length);
  return page;
}

// Rebuilds the page decoded as stored into what `plan` makes of it (made
// upright, fitted); *built gets the plan it was built by (reimagePage).
// Returns nullptr, after refusing the page, when that cannot be done.
TiffBuffer rebuildPage(const PagePlan& plan, const PageInfo& info, TiffBuffer stored, PagePlan* built) {
  std::string why;
  TiffBuffer page = reimagePage(plan, geometryOf(info), std::move(stored), built, &why);
  if (!page) refuse(why);
  return page;
}

// The texts the page is written with: its own where it has them, which
// the pages after it then carry, else the last ones seen.
void takeTexts(TIFF* input, PageContext* context, PageRecord* page) {
  takeDateTime(input, &context->dateTime);
  takeText(input, TIFFTAG_IMAGEDESCRIPTION, &context->imageDescription);
  page->dateTime = context->dateTime;
  page->imageDescription = context->imageDescription;
}

// Reads a page that is not a bilevel page in strips (read_grey.h) into
// *page. Returns false after refusing it.
bool readGrey(TIFF* input, const PageInfo& info, const DirectoryCheck& directory, const PagePlan& plan,
              const RunOptions& options, PageContext* context, PageRecord* page) {
  // The run's output bound holds for these pages as for bilevel ones: at
  // the least before decoding, and for the page as built.
  const std::string noRoom = outputRoomFor(plan, info.width, info.length);
  if (!noRoom.empty()) {
    refuse(noRoom);
    return false;
  }
  GreyOutcome outcome;
  Refusal why;
  PagePlan built;
  TiffBuffer rows = readGreyPage(input, geometryOf(info), info.compression, directory, plan, options.fitMode,
                                 options.greyTreatment, &built, &outcome, &why);
  if (!rows) {
    // Without -f a page of more than two levels is refused as it always
    // was, and the operator told the way through.
    const bool fitConverts = !options.fitMode && why.kind() == Refusal::Kind::NotBilevel;
    refuse(why.text(), fitConverts ? " (-f converts it)" : "");
    return false;
  }
  if (!outputAffordable(rows.get(), built)) return false;
  if (outcome.beyondUnchecked) reportBeyondUnchecked(info.length);
  takePage(geometryOf(info), built, outcome.rows, options.compressMode, context, page);
  takeGreyOutcome(outcome.form, "", outcome, page);
  takeTexts(input, context, page);
  page->rows = std::move(rows);
  return true;
}

// Reads the page of the current directory, `directory` as the file holds
// it, into *page (whose pageNumber is set). Returns false after refusing it.
bool readSelectedPage(TIFF* input, const DirectoryCheck& directory, const RunOptions& options,
                      PageContext* context, PageRecord* page) {
  if (!acceptDirectory(input, directory, page->pageNumber)) return false;
  const PageInfo info = describePage(input);
  const std::string why = whyRefused(info);
  if (!why.empty()) {
    refuse(why);
    return false;
  }
  const PagePlan plan =
      planPage(geometryOf(info), options.fitMode, options.compressMode, options.paper, options.turnRight);
  if (isGreyPage(info.bitsPerSample, info.samplesPerPixel, info.tiled)) {
    return readGrey(input, info, directory, plan, options, context, page);
  }
  if (!withinLimits(input, info, plan)) return false;
  // A page made upright or fitted is decoded as stored, then rebuilt whole;
  // any other is converted as its rows decode.
  const bool whole = needsWholePage(plan);
  RowTally tally;
  TiffBuffer rows = decodePage(input, info, directory, whole ? ConversionMode::Copy : plan.mode,
                               whole ? info.length : plan.outRows, &tally);
  if (rows && plan.fit) {
    // Scaling costs by the runs of colour, which a few bytes can make many.
    // While the run can afford a page of nothing but runs, it is charged so
    // without reading it; past that, its runs are counted.
    const uint64_t most = uint64_t{info.length} * (uint64_t{info.width} + 1);
    const Refusal tooBusy =
        chargeScaling(most <= scalingLeft() ? most : runsInPage(rows.get(), info.width, info.length));
    if (tooBusy.refused()) {
      refuse(tooBusy.text());
      return false;
    }
  }
  PagePlan built = plan;
  if (rows && whole) rows = rebuildPage(plan, info, std::move(rows), &built);
  if (!rows || !outputAffordable(rows.get(), built)) return false;
  takePage(geometryOf(info), built, tally, options.compressMode, context, page);
  // Group 3 or 4 data that converting copies row for row at a fax
  // geometry: the rows' coding may change (a fax call codes them anew
  // anyway), nothing a reader sees does.
  page->faxAsStored = !plan.fit && plan.mode == ConversionMode::Copy && plan.orientation == ORIENTATION_TOPLEFT &&
                      !plan.leftOnItsSide && !plan.longerThanPaper && isFaxWidth(plan.outWidth) &&
                      (plan.resolutionClass == ResolutionClass::Normal ||
                       plan.resolutionClass == ResolutionClass::Fine) &&
                      (info.compression == COMPRESSION_CCITTFAX3 || info.compression == COMPRESSION_CCITTFAX4);
  takeTexts(input, context, page);
  page->rows = std::move(rows);
  return true;
}

}  // namespace

uint32_t rowsPerStripOf(TIFF* input) {
  uint32_t rowsPerStrip = UINT32_MAX;
  TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  return rowsPerStrip == 0 ? UINT32_MAX : rowsPerStrip;
}

std::string sizeText(uint64_t width, uint64_t rows) { return std::to_string(width) + "x" + std::to_string(rows); }

void refusePage(const std::string& why, const char* hint) {
  reportLost(runOptions.inputName, runState.library.page, why + "; page not converted" + hint);
}

std::string outputRoomFor(const PagePlan& plan, const std::string& size) {
  // Even a white page costs bits on every row; a run that has written what
  // its data allows does not decode more pages to refuse them afterwards.
  const uint64_t leastOutput = plan.outRows > UINT32_MAX ? UINT64_MAX : codedBytesFloor(plan.outWidth, plan.outRows);
  if (leastOutput <= writingLeft()) return "";
  return "page too large (" + size + ") for the run's output: at least " + std::to_string(leastOutput) +
         " bytes of " + codedWords() + ", past the bound of " + outputBound();
}

std::string outputRoomFor(const PagePlan& plan, uint32_t width, uint32_t rows) {
  return outputRoomFor(plan, sizeText(width, rows));
}

// -f would make a page too costly to write a fax page, whose output is a
// fraction.
// A page that could not pass it whatever its rows hold (a fax page, in all
// but the last few megabytes of the bound) is not read for it.
bool outputAffordable(const uint8_t* page, const PagePlan& plan) {
  if (codedBytesMost(plan.outWidth, plan.outRows) <= writingLeft()) return true;
  const uint64_t bytes = codedBytesBound(page, plan.outWidth, plan.outRows);
  if (bytes <= writingLeft()) return true;
  refuse("its rows would take up to " + std::to_string(bytes) + " bytes of " + codedWords() + " (" +
         sizeText(plan.outWidth, plan.outRows) + "), past the output bound of " +
         outputBound() + (runOptions.fitMode ? "" : "; -f scales it to a fax page"));
  return false;
}

void takePage(const PageGeometry& info, const PagePlan& plan, const RowTally& tally, bool compress,
              PageContext* context, PageRecord* page) {
  const bool swapped = orientationSwapsAxes(plan.orientation);
  page->mode = plan.mode;
  page->resolutionClass = plan.resolutionClass;
  page->imageWidth = plan.outWidth;
  page->inLines = info.rows;
  page->uprightLines = plan.rows;
  page->orientationText = describeOrientation(plan);
  page->outLines = static_cast<uint32_t>(plan.outRows);
  page->bytesPerRow = static_cast<uint32_t>(packedStride(plan.outWidth));
  page->inXResolution = swapped ? info.yResolution : info.xResolution;
  page->inYResolution = swapped ? info.xResolution : info.yResolution;
  page->inResolutionUnit = info.resolutionUnit;
  page->tally = tally;
  page->fitText = plan.fit ? describeFit(plan) : "";
  page->storedOnItsSide = plan.leftOnItsSide ? info.orientation : 0;
  page->overPaper = plan.longerThanPaper ? std::to_string(plan.outRows) + " rows, where " + paperName(plan.paper) +
                                               " has " + std::to_string(plan.paperRows) + " at " +
                                               (compress ? "98" : "196") + " lpi"
                                         : "";
  page->dateTime = context->dateTime;
  page->imageDescription = context->imageDescription;
  // A fitted page is drawn at the resolution of the mode.
  if (plan.fit) {
    page->pageYResolution = compress ? kNormalLinesPerInch : kFineLinesPerInch;
    return;
  }
  // A fax page is declared at the resolution it now has. Once a page has
  // been brought down to normal under -c, pages of no fax class are declared
  // normal too.
  if (compress && (plan.mode == ConversionMode::Halve || plan.mode == ConversionMode::Quarter)) {
    context->otherYResolution = kNormalLinesPerInch;
  }
  if (plan.resolutionClass == ResolutionClass::Other) {
    page->pageYResolution = context->otherYResolution;
  } else {
    page->pageYResolution = compress ? kNormalLinesPerInch : kFineLinesPerInch;
  }
}

void takeGreyOutcome(const std::string& form, const std::string& note, const GreyOutcome& outcome,
                     PageRecord* page) {
  page->pageForm = form + (outcome.twoLevel ? ", two levels" : "");
  if (!note.empty()) page->pageForm += " (" + note + ")";
  page->pageTreatment = outcome.treatment;
  if (!page->fitText.empty()) {
    page->fitText = page->pageForm + " " + page->fitText;
    if (!outcome.treatment.empty()) page->fitText += "; " + outcome.treatment;
  }
}

bool isSubfile(TIFF* input, uint32_t* newSubfileType) {
  *newSubfileType = 0;
  TIFFGetField(input, TIFFTAG_SUBFILETYPE, newSubfileType);
  return (*newSubfileType & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) != 0;
}

PageRecord readPage(TIFF* input, uint32_t index, const RunOptions& options, PageContext* context) {
  PageRecord page;
  if (!selectPage(input, index)) return page;
  const DirectoryCheck directory = checkDirectory(input);
  uint32_t subfileType = 0;
  if (isSubfile(input, &subfileType)) {
    page.result = PageResult::NotAPage;
    reportSkipped(subfileType, context->pagesSeen);
    reportChainCut(directory, 0, context->pagesSeen);
    return page;
  }
  page.pageNumber = ++context->pagesSeen;
  runState.library.page = page.pageNumber;
  const uint32_t lossesBefore = runState.lossesSaid;
  page.result = readSelectedPage(input, directory, options, context, &page) ? PageResult::Converted
                                                                            : PageResult::Refused;
  page.whole = runState.lossesSaid == lossesBefore;
  return page;
}
