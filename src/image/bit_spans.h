// Runs of bits within packed rows, MSB first: a tile's stretch of a row
// put in its place in the page's row, and a stretch taken out of a row to
// start at its first byte. A tile of 1, 2 or 4 bits a pixel need not be a
// whole number of bytes wide (TIFF asks for multiples of 16 pixels, libtiff
// only warns), so its rows are placed by bit. No TIFF here.
#ifndef FINEFAX_IMAGE_BIT_SPANS_H
#define FINEFAX_IMAGE_BIT_SPANS_H

#include <cstdint>

// Copies `bits` bits from the start of `in` into `out` from bit `from` on,
// MSB first. The bits of `out` before `from` are kept; those after the last
// one copied, up to the end of its byte, are not (the next tile's copy puts
// them right, and past a row's last pixel they are padding).
void placeBits(const uint8_t* in, uint64_t bits, uint8_t* out, uint64_t from);

// Copies `bits` bits of `in` from bit `from` on to the start of `out`, MSB
// first, the bits past them in its last byte 0. Reads no byte of `in` past
// the one that holds its last bit.
void extractBits(const uint8_t* in, uint64_t from, uint64_t bits, uint8_t* out);

#endif  // FINEFAX_IMAGE_BIT_SPANS_H
