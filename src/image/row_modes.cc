// The conversion modes (row_modes.h).
#include "image/row_modes.h"

#include <cstring>

// Input rows reach the page through putRow, which stores the row that opens an output row and ORs
// the rest of its group in; the opening row must come first, since storing overwrites.
uint32_t rowsMerged(ConversionMode mode) {
  return mode == ConversionMode::Halve ? 2 : mode == ConversionMode::Quarter ? 4 : 1;
}

uint64_t outputLines(ConversionMode mode, uint32_t rows) {
  switch (mode) {
    case ConversionMode::Double:
      return uint64_t{rows} * 2;
    case ConversionMode::Halve:
      return (uint64_t{rows} + 1) / 2;
    case ConversionMode::Quarter:
      // Rounding up keeps a short last group: 5 rows give (5 + 3) / 4 = 2 lines.
      return (uint64_t{rows} + 3) / 4;
    case ConversionMode::Copy:
      break;
  }
  return rows;
}

void storeRow(uint8_t* dst, const uint8_t* src, size_t n, bool invert) {
  if (!invert) {
    std::memcpy(dst, src, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

void mergeRow(uint8_t* dst, const uint8_t* src, size_t n, bool invert) {
  if (invert) {
    // The complement is taken as an int, so the cast keeps only its low byte.
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(dst[i] | ~src[i]);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(dst[i] | src[i]);
  }
}

void putRow(uint8_t* page, uint32_t r, const uint8_t* row, size_t n, ConversionMode mode, bool invert) {
  switch (mode) {
    case ConversionMode::Copy:
      storeRow(page + uint64_t{r} * n, row, n, invert);
      return;
    case ConversionMode::Double: {
      uint8_t* out = page + uint64_t{r} * 2 * n;
      storeRow(out, row, n, invert);
      // Copies the finished row, so any inversion is done once.
      std::memcpy(out + n, out, n);
      return;
    }
    case ConversionMode::Halve:
    case ConversionMode::Quarter: {
      const uint32_t group = rowsMerged(mode);
      uint8_t* out = page + uint64_t{r / group} * n;
      // Under Quarter, row 6 goes to output row 1 and, as 6 % 4 is 2, is merged.
      if (r % group == 0) {
        storeRow(out, row, n, invert);
      } else {
        mergeRow(out, row, n, invert);
      }
      return;
    }
  }
}

void convertRows(const uint8_t* in, uint32_t rows, size_t n, ConversionMode mode, uint8_t* out) {
  // Rows are taken as already 1 = black, hence no inversion.
  for (uint32_t r = 0; r < rows; ++r) putRow(out, r, in + uint64_t{r} * n, n, mode, false);
}
