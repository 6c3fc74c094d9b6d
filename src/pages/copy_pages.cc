// The run driver's page loop: walks the input's page chain from the first
// page, writes each converted page to the output as one Group 3 page, and
// makes sure that every page that does not arrive whole is reported. The loop
// ends silently only at the real end of the chain.
#include "finefax.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pages/clean_fitted.h"
#include "pages/page_checks.h"

RunOptions runOptions;
RunState runState;
OutputSettings outputSettings;

void initRunState() {
  runOptions = RunOptions();
  runState = RunState();
  outputSettings = OutputSettings();
  resetDataBudget();
}

namespace {

// libtiff would size its buffer for encoded data as the whole uncompressed
// page; a fax page compresses to a fraction of that, and a buffer that fills
// is simply written out and reused.
constexpr tmsize_t kWriteBufferBytes = 64 * 1024;

void reportWriteFailure(uint32_t page) {
  if (runState.writeFailed) return;
  runState.writeFailed = true;
  const int error = runState.outputErrno;
  reportLost(runOptions.inputName, page,
             "could not be written to " + runState.outputName +
                 (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}

// libtiff's Group 3 decoder keeps room for the row's width rounded up to 32
// runs in a one-dimensional row (twice that where rows refer to the row
// above, in 2-D Group 3 and Group 4, so those need no change). A row needs width + 1 runs only when every
// pixel differs from the one before it and the first is black (its row opens
// with a white run of length 0), and only at a width that is a multiple of 32
// does that not fit: the fax widths 1728, 2048 and 2432 are. libtiff, and
// everything built on it, cannot read such a row back. Its first pixel
// written white (the least change) leaves width - 1 runs. Returns whether the
// row was so changed.
bool fitRunsToDecoder(uint8_t* row, uint32_t width, uint32_t bytesPerRow) {
  constexpr uint8_t kAlternatingFromBlack = 0xAA;  // 1 is black: 1010 1010
  if (width % 32 != 0 || bytesPerRow == 0 || row[0] != kAlternatingFromBlack) return false;
  for (uint32_t i = 1; i < bytesPerRow; ++i) {
    if (row[i] != kAlternatingFromBlack) return false;
  }
  row[0] = static_cast<uint8_t>(kAlternatingFromBlack & 0x7f);
  return true;
}

// Past the page limit, thumbnails and masks may still follow: only a real
// page beyond the limit is a loss.
bool morePagesFollow(TIFF* input) {
  while (!TIFFLastDirectory(input)) {
    uint32_t subfileType = 0;
    if (TIFFReadDirectory(input) != 1 || !isSubfile(input, &subfileType)) return true;
  }
  return false;
}

void copyPageChain(TIFF* output, TIFF* input, uint32_t first, uint32_t last) {
  runState.openPage = 0;
  runState.writeFailed = false;
  if (first > last) return;
  const uint32_t limit = last - first + 1;
  PageContext context;
  for (uint32_t index = first;; ++index) {
    // A directory is no page until it is known to be one.
    runState.library.page = 0;
    PageRecord page = readPage(input, index, runOptions, &context);
    if (page.result == PageResult::NotSelected) {
      // Only reached when the previous directory promised another one: the
      // chain is damaged or loops.
      reportLost(runOptions.inputName, context.pagesSeen + 1,
                 "the page directory cannot be read; this page and any after it are lost");
      return;
    }
    if (page.result == PageResult::Converted) {
      if (!writePage(output, &page)) return;
      reportWrittenPage(page);
    }
    if (TIFFLastDirectory(input)) return;
    if (context.pagesSeen == limit) {
      if (morePagesFollow(input)) {
        reportLost(runOptions.inputName, 0,
                   "more than " + std::to_string(limit) + " pages; pages after page " +
                       std::to_string(context.pagesSeen) + " are not converted");
      }
      return;
    }
  }
}

}  // namespace

// Starts a new output page and encodes every row of `page` into it, and
// charges what it wrote. Rows libtiff's decoder could not read back are
// changed first (fitRunsToDecoder) and counted. Returns false, after
// reporting, when a write fails.
bool writePage(TIFF* output, PageRecord* page) {
  runState.pageCount++;
  // Writing the previous page's directory starts a new, empty page.
  if (runState.pageCount > 1 && !TIFFWriteDirectory(output)) {
    reportWriteFailure(runState.openPage);
    return false;
  }
  runState.openPage = page->pageNumber;
  cleanFittedPage(page);
  setPageFields(output, *page, runState.pageCount - 1);
  if (!TIFFWriteBufferSetup(output, nullptr, kWriteBufferBytes)) {
    reportWriteFailure(runState.openPage);
    return false;
  }
  page->tally.firstPixelWhite = 0;
  const bool oneDimensional = outputSettings.compression == COMPRESSION_CCITTFAX3 &&
                              (outputSettings.group3Options & GROUP3OPT_2DENCODING) == 0;
  uint8_t* row = page->rows.get();
  for (uint32_t r = 0; r < page->outLines; ++r, row += page->bytesPerRow) {
    if (oneDimensional && fitRunsToDecoder(row, page->imageWidth, page->bytesPerRow)) {
      ++page->tally.firstPixelWhite;
    }
    if (TIFFWriteScanline(output, row, r, 0) < 0) {
      reportWriteFailure(runState.openPage);
      return false;
    }
  }
  // The page's data goes out now rather than with its directory, so that
  // what it wrote (its one strip) is known and charged to the run's output
  // budget; readPage checked it would fit.
  if (!TIFFFlushData(output)) {
    reportWriteFailure(runState.openPage);
    return false;
  }
  page->codedBytes = TIFFGetStrileByteCount(output, 0);
  chargeWritten(page->codedBytes);
  return true;
}

void copyPages(TIFF* output, TIFF* input, uint32_t first, uint32_t last) {
  copyPageChain(output, input, first, last);
  runState.library.page = 0;
  endLibraryMessages();
}

bool finishOutput(TIFF* output) {
  if (runState.pageCount == 0) return true;
  if (!TIFFFlush(output) || runState.writeFailed) {
    reportWriteFailure(runState.openPage);
    return false;
  }
  return true;
}
