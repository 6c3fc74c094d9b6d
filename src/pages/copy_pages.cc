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
  reportLoss(runOptions.inputName, page,
             "could not be written to " + runState.outputName +
                 (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
  runState.lossSeen = true;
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
  const uint32_t pagesBefore = runState.pagesSeen;
  for (uint32_t index = first;; ++index) {
    PageResult result = PageResult::NotSelected;
    // A directory is no page until it is known to be one.
    runState.messagePage = 0;
    // Whether this page loses anything, apart from what came before it.
    const bool lostBefore = runState.lossSeen;
    runState.lossSeen = false;
    TiffBuffer page = readPage(input, index, &result);
    const bool pageWhole = !runState.lossSeen;
    runState.lossSeen = runState.lossSeen || lostBefore;
    if (result == PageResult::NotSelected) {
      // Only reached when the previous directory promised another one: the
      // chain is damaged or loops.
      reportLoss(runOptions.inputName, runState.pagesSeen + 1,
                 "the page directory cannot be read; this page and any after it are lost");
      runState.lossSeen = true;
      return;
    }
    if (page) {
      if (!writePage(output, page.get())) return;
      reportWrittenPage(pageWhole);
    }
    if (TIFFLastDirectory(input)) return;
    if (runState.pagesSeen - pagesBefore == limit) {
      if (morePagesFollow(input)) {
        reportLoss(runOptions.inputName, 0,
                   "more than " + std::to_string(limit) + " pages; pages after page " +
                       std::to_string(runState.pagesSeen) + " are not converted");
        runState.lossSeen = true;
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
bool writePage(TIFF* output, uint8_t* page) {
  runState.pageCount++;
  // Writing the previous page's directory starts a new, empty page.
  if (runState.pageCount > 1 && !TIFFWriteDirectory(output)) {
    reportWriteFailure(runState.openPage);
    return false;
  }
  runState.openPage = runState.pageNumber;
  cleanFittedPage(page);
  setPageFields(output);
  if (!TIFFWriteBufferSetup(output, nullptr, kWriteBufferBytes)) {
    reportWriteFailure(runState.openPage);
    return false;
  }
  runState.rowsFirstPixelWhite = 0;
  const bool oneDimensional = outputSettings.compression == COMPRESSION_CCITTFAX3 &&
                              (outputSettings.group3Options & GROUP3OPT_2DENCODING) == 0;
  uint8_t* row = page;
  for (uint32_t r = 0; r < runState.outLines; ++r, row += runState.bytesPerRow) {
    if (oneDimensional && fitRunsToDecoder(row, runState.imageWidth, runState.bytesPerRow)) {
      ++runState.rowsFirstPixelWhite;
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
  runState.pageCodedBytes = TIFFGetStrileByteCount(output, 0);
  chargeWritten(runState.pageCodedBytes);
  return true;
}

void copyPages(TIFF* output, TIFF* input, uint32_t first, uint32_t last) {
  copyPageChain(output, input, first, last);
  runState.messagePage = 0;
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
