// The page reader: selects one input page and builds it, whole, at the
// output's vertical resolution. Normal pages (98 lpi) are doubled, fine pages
// (196 lpi) are halved under -c by OR-merging row pairs, everything else is
// copied row for row; BlackIsZero rows are inverted so that every page comes
// out WhiteIsZero. A page is either built completely, with every row stored,
// or refused with a diagnostic; nothing is ever stored beyond the page.
#include "finefax.h"

#include <cstring>
#include <string>

namespace {

constexpr float kNormalResolution = 98.0f;
constexpr float kFineResolution = 196.0f;
// libtiff's Group 3 coder sizes its run arrays in 32 bits and cannot set up
// for rows wider than this; such a page could only be written broken.
constexpr uint32_t kMaxFaxWidth = (1u << 31) - 64;

// Moves the input to page `index`. The page after the current one is read in
// place, so a run walks the chain once instead of from the start every page.
bool selectPage(TIFF* input, uint32_t index) {
  if (index > 0 && TIFFCurrentDirectory(input) == index - 1) {
    return TIFFReadDirectory(input) == 1;
  }
  return TIFFSetDirectory(input, index) == 1;
}

void refuse(uint32_t index, const std::string& why) {
  reportLoss(runState.inputName, index + 1, why + "; page not converted");
  runState.lossSeen = true;
}

std::string geometry(uint32_t width, uint32_t length) {
  return std::to_string(width) + "x" + std::to_string(length);
}

// Takes over a text field when the page has one; otherwise the last text seen
// stays. libtiff's pointer is valid only until the next directory is read.
void takeText(TIFF* input, ttag_t tag, std::string* text) {
  const char* value = nullptr;
  if (TIFFGetField(input, tag, &value) == 1 && value != nullptr) *text = value;
}

// Copies one decoded row into the page, inverting BlackIsZero rows.
void storeRow(uint8_t* dst, const uint8_t* src, uint32_t n, bool invert) {
  if (!invert) {
    std::memcpy(dst, src, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

// Stores the OR of two rows (black wins). For BlackIsZero rows the inverse of
// an OR of inverses is the inverse of the AND.
void storeMerged(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t n, bool invert) {
  if (invert) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~(a[i] & b[i]));
  } else {
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(a[i] | b[i]);
  }
}

// Decodes input rows in increasing order into two alternating buffers. A row
// that fails to decode is replaced by the last row that did (white before the
// first), so a decoder's half-written garbage never reaches the page.
struct RowSource {
  TIFF* input;
  uint8_t* buffers[2];
  const uint8_t* lastGood;
  uint32_t failures;

  const uint8_t* read(uint32_t row) {
    uint8_t* target = lastGood == buffers[0] ? buffers[1] : buffers[0];
    if (TIFFReadScanline(input, target, row, 0) < 0) {
      ++failures;
      return lastGood;
    }
    lastGood = target;
    return target;
  }
};

}  // namespace

TiffBuffer readPage(TIFF* input, uint32_t index, PageResult* result) {
  *result = PageResult::NotSelected;
  if (!selectPage(input, index)) return nullptr;
  *result = PageResult::Refused;

  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  float yResolution = 0.0f;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetField(input, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(input, TIFFTAG_YRESOLUTION, &yResolution);

  if (TIFFIsTiled(input)) {
    refuse(index, "tiled pages are not supported");
    return nullptr;
  }
  if (bitsPerSample != 1 || samplesPerPixel != 1) {
    refuse(index, "not a bilevel page (BitsPerSample " + std::to_string(bitsPerSample) +
                      ", SamplesPerPixel " + std::to_string(samplesPerPixel) + ")");
    return nullptr;
  }
  if (width == 0 || length == 0) {
    refuse(index, "empty page (" + geometry(width, length) + ")");
    return nullptr;
  }

  if (width > kMaxFaxWidth) {
    refuse(index, "page too wide for a Group 3 row (" + std::to_string(width) + " pixels)");
    return nullptr;
  }

  const bool compress = runState.compressMode;
  ConversionMode mode = ConversionMode::Copy;
  if (yResolution == kNormalResolution && !compress) {
    mode = ConversionMode::Double;
  } else if (yResolution == kFineResolution && compress) {
    mode = ConversionMode::Halve;
  }

  // Sizes in 64 bits: a page that declares more than fits is refused before
  // anything is allocated.
  const uint64_t bytesPerRow = (uint64_t{width} + 7) / 8;
  uint64_t outLines = length;
  if (mode == ConversionMode::Double) outLines = uint64_t{length} * 2;
  // An odd last row is kept: it is merged with a white partner.
  if (mode == ConversionMode::Halve) outLines = (uint64_t{length} + 1) / 2;
  const uint64_t pageBytes = bytesPerRow * outLines;
  if (outLines > UINT32_MAX || pageBytes > runState.maxPageBytes ||
      pageBytes > static_cast<uint64_t>(INT64_MAX)) {
    refuse(index, "page too large (" + geometry(width, length) + ")");
    return nullptr;
  }
  if (TIFFScanlineSize64(input) != bytesPerRow) {
    refuse(index, "unexpected row size for a " + std::to_string(width) + "-pixel bilevel row");
    return nullptr;
  }

  TiffBuffer page(static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(pageBytes))));
  TiffBuffer rows(static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(3 * bytesPerRow))));
  if (!page || !rows) {
    refuse(index, "not enough memory for a " + geometry(width, length) + " page");
    return nullptr;
  }
  // Every row is stored below; the clearing makes sure that no byte of the
  // heap's old contents can reach an output page whatever happens.
  _TIFFmemset(page.get(), 0, static_cast<tmsize_t>(pageBytes));
  _TIFFmemset(rows.get(), 0, static_cast<tmsize_t>(3 * bytesPerRow));
  const bool invert = photometric == PHOTOMETRIC_MINISBLACK;
  // The stand-in before any row decodes is white in the page's own sense.
  uint8_t* white = rows.get() + 2 * bytesPerRow;
  if (invert) std::memset(white, 0xff, bytesPerRow);

  runState.mode = mode;
  runState.imageWidth = width;
  runState.inLines = length;
  runState.outLines = static_cast<uint32_t>(outLines);
  runState.bytesPerRow = static_cast<uint32_t>(bytesPerRow);
  runState.pageBytes = pageBytes;
  runState.inYResolution = yResolution;
  if (mode == ConversionMode::Halve) outputSettings.outYResolution = kNormalResolution;
  // A normal page kept as it is under -c must not be declared fine.
  runState.pageYResolution = compress && yResolution == kNormalResolution
                                 ? kNormalResolution
                                 : outputSettings.outYResolution;
  takeText(input, TIFFTAG_DATETIME, &runState.dateTime);
  takeText(input, TIFFTAG_IMAGEDESCRIPTION, &runState.imageDescription);

  const uint32_t n = runState.bytesPerRow;
  RowSource source{input, {rows.get(), rows.get() + bytesPerRow}, white, 0};
  uint8_t* out = page.get();
  switch (mode) {
    case ConversionMode::Copy:
      for (uint32_t r = 0; r < length; ++r, out += n) storeRow(out, source.read(r), n, invert);
      break;
    case ConversionMode::Double:
      for (uint32_t r = 0; r < length; ++r, out += 2 * uint64_t{n}) {
        storeRow(out, source.read(r), n, invert);
        std::memcpy(out + n, out, n);
      }
      break;
    case ConversionMode::Halve:
      // 64-bit row number: stepping by two past 2^32-2 must not wrap.
      for (uint64_t r = 0; r < length; r += 2, out += n) {
        const uint8_t* current = source.read(static_cast<uint32_t>(r));
        if (r + 1 < length) {
          storeMerged(out, current, source.read(static_cast<uint32_t>(r + 1)), n, invert);
        } else {
          storeRow(out, current, n, invert);
        }
      }
      break;
  }

  runState.rowsLost = source.failures;
  if (source.failures > 0) {
    reportLoss(runState.inputName, index + 1,
               std::to_string(source.failures) + " of " + std::to_string(length) +
                   " rows could not be decoded; page written with each replaced by the row "
                   "above it (white at the top)");
    runState.lossSeen = true;
  }
  *result = PageResult::Converted;
  return page;
}
