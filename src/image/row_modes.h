// How a bilevel page's rows are brought to the output's vertical
// resolution: copied, doubled, or OR-merged two or four into one. The page
// reader puts rows in as they decode (putRow); a page built whole first is
// converted at once (convertRows). Both follow the same rule, here.
//
// Rows are packed bilevel rows of n bytes (bilevel.h), 1 = black, so that an
// OR keeps every black pixel of the rows it merges. Nothing here allocates
// or fails.
#ifndef FINEFAX_IMAGE_ROW_MODES_H
#define FINEFAX_IMAGE_ROW_MODES_H

#include <cstddef>
#include <cstdint>

// How input rows become output rows.
enum class ConversionMode {
  Copy,     // row for row
  Double,   // every row twice
  Halve,    // each pair of rows OR-merged into one
  Quarter   // each group of four rows OR-merged into one
};

// Input rows merged into one output row: 2 for Halve, 4 for Quarter, else 1.
uint32_t rowsMerged(ConversionMode mode);

// The output rows `mode` makes of `rows` input rows. A short last group of
// a merge is kept: it is merged with white.
uint64_t outputLines(ConversionMode mode, uint32_t rows);

// Copies one row of n bytes, inverted when `invert` (a BlackIsZero row made
// 1 = black).
void storeRow(uint8_t* dst, const uint8_t* src, size_t n, bool invert);

// ORs one row of n bytes into `dst` (black wins), inverted first when
// `invert`.
void mergeRow(uint8_t* dst, const uint8_t* src, size_t n, bool invert);

// Puts input row `r` (n bytes, inverted when `invert`) where `mode` puts it
// in `page`, a page of outputLines(mode, rows) rows of n bytes. The first
// row of a merged group is stored, the others merged into it; a group whose
// first rows never arrive merges into what the page held there, so a page
// cleared to white takes rows in any subset, in increasing order.
void putRow(uint8_t* page, uint32_t r, const uint8_t* row, size_t n, ConversionMode mode, bool invert);

// Converts a whole page of `rows` rows of n bytes in `in` into `out`, of
// outputLines(mode, rows) rows; `in` and `out` do not overlap.
void convertRows(const uint8_t* in, uint32_t rows, size_t n, ConversionMode mode, uint8_t* out);

#endif  // FINEFAX_IMAGE_ROW_MODES_H
