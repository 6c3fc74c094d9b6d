// libpng behind plain calls that return false instead of never returning.
// libpng ends an error by longjmp to the jump its caller set, so every call
// that can reach png_error lives in png_decode.cc, in functions whose frames
// hold nothing that needs destroying. The C++ reader (png_source.cc) owns a
// PngState and calls these.
#ifndef FINEFAX_PNG_DECODE_H
#define FINEFAX_PNG_DECODE_H

#include <cstddef>
#include <cstdint>

#include <png.h>

constexpr size_t kPngInputBuffer = 64 * 1024;

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int fd = -1;                 // read from here, not owned
  uint8_t buffer[kPngInputBuffer];
  size_t at = 0;               // next byte of buffer
  size_t have = 0;             // bytes in buffer
  unsigned warnings = 0;       // so far
  unsigned warningsTaken = 0;  // of them, those the reader has said
  char warning[256] = "";      // the first one's text since then
  unsigned badChecksums = 0;   // chunks whose CRC failed, used or dropped
  char failure[256] = "";      // the error's text
};

// Each returns false after an error of libpng's, its text in failure; the
// state can then only be destroyed.

// Sets up reading `fd` from its current offset: no image wider than
// `maxWidth` or taller than `maxRows`, no ancillary chunk kept past
// `chunkBytes`, a damaged checksum a warning (the data used) rather than
// the end.
bool pngCreate(PngState* s, int fd, uint32_t maxWidth, uint32_t maxRows, size_t chunkBytes);

// Reads the chunks before the image data.
bool pngReadInfo(PngState* s);

// Sets the transformations the reader wants (16-bit samples in the
// machine's order; a tRNS chunk of a grey or RGB image made an alpha
// sample; Adam7 passes handled by libpng) and updates the info. *passes
// gets the passes the image is read in: 1, or 7 when interlaced.
bool pngPrepare(PngState* s, bool swap16, bool transparencyToAlpha, int* passes);

// Reads the next row (non-interlaced) into `row`.
bool pngReadRow(PngState* s, uint8_t* row);

// Reads every pass of an interlaced image into `rows` (one pointer a row).
bool pngReadImage(PngState* s, uint8_t** rows);

void pngDestroy(PngState* s);

#endif  // FINEFAX_PNG_DECODE_H
