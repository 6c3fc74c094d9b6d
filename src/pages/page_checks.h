// Checks of what a page's directory and data really hold, against what
// libtiff makes of them: a directory cut short (libtiff drops the fields it
// cannot read with a warning, and ends the page chain where its next-page
// pointer cannot be read), rows the data holds after the page's last
// declared row, and the run's account of how much decoding the file's bytes
// can honestly be worth.
#ifndef FINEFAX_PAGE_CHECKS_H
#define FINEFAX_PAGE_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

// directory_check.cc

// The current directory as it stands in the file.
struct DirectoryCheck {
  std::vector<uint16_t> cutFields;  // fields whose values lie, or run, beyond the end of the file
  bool nextCut = false;             // the pointer to the next directory does not lie wholly in the file
  uint64_t stripsListed = 0;        // values of StripOffsets
  uint64_t stripsNeeded = 0;        // strips ImageLength and RowsPerStrip make
  // The page's last strip as listed (libtiff may cut a single uncompressed
  // strip into pieces, and drops whatever is past the page in doing so).
  uint64_t rowsPerStrip = 0;        // as listed; UINT32_MAX when not
  uint64_t lastStripOffset = 0;
  uint64_t lastStripBytes = 0;
  bool lastStripKnown = false;
};

// Walks the entry table of the current directory of `input` through the
// handle's own read procedure (the input may be no file at all). Reads only
// the table and, at most, two values of the strip arrays.
DirectoryCheck checkDirectory(TIFF* input);

// Says what the walk found for a directory that is a page, and decides:
// returns false, after reporting, when a field the page's rows depend on
// could not be read (the page is refused); true otherwise, the losses (a
// resolution or text that could not be read, the chain cut after this page,
// strips beyond those the page needs) reported and runState.lossSeen set.
bool acceptDirectory(TIFF* input, const DirectoryCheck& check);

// Says, for `page` (0: a directory that is not a page), that the chain is
// cut after it, when it is; sets runState.lossSeen then.
void reportChainCut(const DirectoryCheck& check, uint32_t page);

// data_budget.cc

// Forgets the strips seen so far: a new run, or a new input.
void resetDataBudget();

// Charges decoding the current page, `width` x `length` pixels in
// `compression`, to the run. The page's strips, clipped to the file, join the
// file bytes seen so far; the run's decoding may not exceed what those
// distinct bytes can honestly expand to under the codecs that claimed them,
// plus a fixed allowance. Strips shared between pages, or overlapping, count
// once. Returns "" when the page fits (and is charged), else why it is
// refused (nothing charged).
std::string chargeDecoding(TIFF* input, uint16_t compression, uint32_t width, uint32_t length);

// The same for a page of any form that decodes to `decodedBytes` (a grey or
// colour page, say); `geometry` ("WxH") names it in the refusal.
std::string chargeDecodedBytes(TIFF* input, uint16_t compression, uint64_t decodedBytes, const std::string& geometry);

// Decoding the run may still do, in bytes; and charging it.
uint64_t decodingLeft();
void chargeProbe(uint64_t bytes);

// row_probe.cc

// What the page's data holds after its last declared row.
struct RowsBeyond {
  uint32_t inked = 0;     // rows holding ink in the page's own sense
  uint32_t white = 0;     // white rows (padding)
};

// Rows with ink among bytes that lie past a page's declared rows, fed in
// pieces of any size.
struct SurplusRows {
  uint32_t width = 0;
  uint64_t bytesPerRow = 1;
  uint8_t white = 0;          // the page's white byte
  std::vector<uint8_t> row;   // the row being filled
  uint32_t inked = 0;
};
void feedSurplus(SurplusRows* surplus, const uint8_t* bytes, uint64_t n);

// True when `row` (bytes long, MSB first) holds a pixel other than `white`
// within `width`; padding bits past it are ignored.
bool rowHasInk(const uint8_t* row, uint64_t bytes, uint32_t width, uint8_t white);

// Reads on, past the page's `length` declared rows, whatever rows its last
// strip still holds, and counts those with ink. Call once every declared
// row has been read in order (the codec stands where the page ended).
// `invert`: the page's white is all ones. libtiff's messages while probing
// are neither shown nor counted to the page. Probing ends at the first row
// that does not decode cleanly, and within the run's decoding budget.
// Deflate pages are not probed: their strips are inflated whole once more
// (read_page.cc), which counts what lies past the page on the way.
RowsBeyond probeRowsBeyond(TIFF* input, const DirectoryCheck& check, uint32_t length, uint64_t bytesPerRow,
                           bool invert);

#endif  // FINEFAX_PAGE_CHECKS_H
