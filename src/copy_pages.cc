// The run driver's page loop: walks the input's page chain from the first
// page, writes each converted page to the output as one Group 3 page, and
// makes sure that every page that does not arrive whole is reported. The loop
// ends silently only at the real end of the chain.
#include "finefax.h"

#include <cstdio>

RunState runState;
OutputSettings outputSettings;

void initRunState() {
  runState = RunState();
  outputSettings = OutputSettings();
}

namespace {

const char* modeText(ConversionMode mode) {
  switch (mode) {
    case ConversionMode::Double:
      return "doubled to";
    case ConversionMode::Halve:
      return "halved to";
    case ConversionMode::Copy:
      break;
  }
  return "copied,";
}

// libtiff would size its buffer for encoded data as the whole uncompressed
// page; a fax page compresses to a fraction of that, and a buffer that fills
// is simply written out and reused.
constexpr tmsize_t kWriteBufferBytes = 64 * 1024;

// Input page (from 1) whose output page is open, for diagnostics.
uint32_t openPage = 0;

// Set by the first failed write: one report per run is enough, and the
// output is not trusted with more pages after it.
bool writeFailed = false;

}  // namespace

void reportPage(uint32_t page) {
  char resolution[64];
  if (runState.inYResolution > 0) {
    std::snprintf(resolution, sizeof resolution, "at %g lpi", static_cast<double>(runState.inYResolution));
  } else {
    std::snprintf(resolution, sizeof resolution, "without a vertical resolution");
  }
  std::fprintf(stderr, "finefax: %s: page %u: %ux%u %s -> %s %u rows (G3 1D, %gx%g)\n",
               runState.inputName.c_str(), page, runState.imageWidth, runState.inLines, resolution,
               modeText(runState.mode), runState.outLines, static_cast<double>(outputSettings.xResolution),
               static_cast<double>(runState.pageYResolution));
}

void reportLoss(const std::string& file, uint32_t page, const std::string& message) {
  if (page > 0) {
    std::fprintf(stderr, "finefax: %s: page %u: %s\n", file.c_str(), page, message.c_str());
  } else {
    std::fprintf(stderr, "finefax: %s: %s\n", file.c_str(), message.c_str());
  }
}

namespace {

void reportWriteFailure(uint32_t page) {
  if (writeFailed) return;
  writeFailed = true;
  reportLoss(runState.inputName, page,
             "could not be written to " + runState.outputName + "; the output is incomplete");
  runState.lossSeen = true;
}

// Starts a new output page and encodes every row of `page` into it. Returns
// false, after reporting, when a write fails.
bool writePage(TIFF* output, const uint8_t* page, uint32_t index) {
  runState.pageCount++;
  // Writing the previous page's directory starts a new, empty page.
  if (runState.pageCount > 1 && !TIFFWriteDirectory(output)) {
    reportWriteFailure(openPage);
    return false;
  }
  openPage = index + 1;
  setPageFields(output);
  if (!TIFFWriteBufferSetup(output, nullptr, kWriteBufferBytes)) {
    reportWriteFailure(openPage);
    return false;
  }
  const uint8_t* row = page;
  for (uint32_t r = 0; r < runState.outLines; ++r, row += runState.bytesPerRow) {
    // libtiff's encoder reads the row only; the cast is its old signature.
    if (TIFFWriteScanline(output, const_cast<uint8_t*>(row), r, 0) < 0) {
      reportWriteFailure(openPage);
      return false;
    }
  }
  return true;
}

}  // namespace

void copyPages(TIFF* output, TIFF* input, uint32_t first, uint32_t last) {
  openPage = 0;
  writeFailed = false;
  if (first > last) return;
  for (uint32_t index = first;; ++index) {
    PageResult result = PageResult::NotSelected;
    TiffBuffer page = readPage(input, index, &result);
    if (result == PageResult::NotSelected) {
      // Only reached when the previous page promised another one: the chain
      // is damaged or loops.
      reportLoss(runState.inputName, index + 1,
                 "the page directory cannot be read; this page and any after it are lost");
      runState.lossSeen = true;
      return;
    }
    if (page) {
      if (!writePage(output, page.get(), index)) return;
      if (runState.verbose) reportPage(index + 1);
    }
    if (TIFFLastDirectory(input)) return;
    if (index == last) {
      reportLoss(runState.inputName, 0,
                 "more than " + std::to_string(last - first + 1) + " pages; pages after page " +
                     std::to_string(last + 1) + " are not converted");
      runState.lossSeen = true;
      return;
    }
  }
}

bool finishOutput(TIFF* output) {
  if (runState.pageCount == 0) return true;
  if (!TIFFFlush(output) || writeFailed) {
    reportWriteFailure(openPage);
    return false;
  }
  return true;
}
