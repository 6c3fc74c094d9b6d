// finefax: shared state and declarations of the fax page converter.
//
// Who writes and who reads what:
//   runState        main sets the mode and the file names; readPage sets the
//                   page geometry and the texts; copyPages counts pages and
//                   losses; setPageFields reads geometry, texts, resolution.
//   outputSettings  fixed for the run, except outYResolution, which readPage
//                   lowers to 98 once it halves a page.
// Everything runs on one thread; a run starts with initRunState().
#ifndef FINEFAX_H
#define FINEFAX_H

#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct TiffFreer {
  void operator()(void* p) const { _TIFFfree(p); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;
using TiffBuffer = std::unique_ptr<uint8_t[], TiffFreer>;  // from _TIFFmalloc only

// Exit statuses, as the shell sees them.
constexpr int kExitConverted = 0;       // every page converted
constexpr int kExitLoss = 1;            // output written, but something lost or failed
constexpr int kExitOutputFailed = 254;  // the output cannot be opened (or is the input)
constexpr int kExitUsage = 255;         // usage error, or the input cannot be opened

constexpr uint32_t kFirstPage = 0;
constexpr uint32_t kLastPage = 999;  // a run converts at most 1000 pages

enum class ConversionMode { Copy, Double, Halve };

struct RunState {
  bool compressMode = false;   // -c seen; never cleared
  bool verbose = false;        // -v: one line per converted page on stderr
  std::string inputName;       // for diagnostics only
  std::string outputName;      // for diagnostics only
  uint32_t pageCount = 0;      // output pages started so far
  bool lossSeen = false;       // something was lost or failed: exit status 1
  uint64_t maxPageBytes = UINT64_MAX;  // pages needing more are refused

  // The current page, set by readPage.
  ConversionMode mode = ConversionMode::Copy;
  uint32_t imageWidth = 0;     // pixels
  uint32_t inLines = 0;        // rows of the input page
  uint32_t outLines = 0;       // rows of the output page
  uint32_t bytesPerRow = 0;    // packed row: imageWidth / 8, rounded up
  uint64_t pageBytes = 0;      // bytesPerRow * outLines
  float inYResolution = 0;     // as read; 0 when the page has none
  float pageYResolution = 196.0f;  // written with the current page
  uint32_t rowsLost = 0;       // rows of the current page that did not decode

  // Own copies: libtiff's text dies at the next directory selection, and a
  // page without the field is written with the last text seen.
  std::string dateTime;
  std::string imageDescription;
};

struct OutputSettings {
  uint16_t compression = COMPRESSION_CCITTFAX3;
  uint32_t group3Options = 0;  // 1-D coding, no fill bits, no uncompressed mode
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t fillOrder = FILLORDER_LSB2MSB;
  float xResolution = 204.0f;
  float outYResolution = 196.0f;  // 98 once a page has been halved under -c
  uint16_t planarConfig = PLANARCONFIG_CONTIG;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t resolutionUnit = RESUNIT_INCH;
};

extern RunState runState;
extern OutputSettings outputSettings;

// Resets runState and outputSettings to their starting values. main, every
// test fixture and the fuzz target begin here.
void initRunState();

// copy_pages.cc

// Prints "finefax: <file>: <message>" on standard error. `page` counts from 1
// for people; 0 leaves the page out.
void reportLoss(const std::string& file, uint32_t page, const std::string& message);

// With -v: "finefax: <input>: page N: what the page was -> what it became".
void reportPage(uint32_t page);

// Converts pages first..last of `input` into `output`, one output page per
// converted input page, in input order. Stops at the end of the page chain.
// Every loss (a page refused, rows lost, a damaged chain, a write failure) is
// reported and sets runState.lossSeen. The last page stays open: the caller
// completes it with finishOutput.
void copyPages(TIFF* output, TIFF* input, uint32_t first, uint32_t last);

// Writes the last page's remaining data and directory. Returns false, after
// reporting, when that fails.
bool finishOutput(TIFF* output);

// read_page.cc

enum class PageResult {
  Converted,   // the returned buffer holds the page
  Refused,     // the page exists but cannot be converted (already reported)
  NotSelected  // the page cannot be selected: the end of the chain or damage
};

// Selects page `index` of `input` and builds it at the output resolution:
// outLines rows of bytesPerRow bytes, WhiteIsZero. The caller owns the
// result. Returns nullptr with *result NotSelected (nothing allocated,
// runState untouched) or Refused (reported, lossSeen set).
TiffBuffer readPage(TIFF* input, uint32_t index, PageResult* result);

// page_fields.cc

// Describes the output's current page from runState and outputSettings.
void setPageFields(TIFF* output);

#endif  // FINEFAX_H
