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

#include "refusal.h"

// read_page.cc

// The current directory's RowsPerStrip, libtiff's default (the page in one
// strip) where it has none; never 0.
uint32_t rowsPerStripOf(TIFF* input);

// directory_check.cc

// The current directory as it stands in the file.
struct DirectoryCheck {
  std::vector<uint16_t> cutFields;  // fields whose values lie, or run, beyond the end of the file
  bool nextCut = false;             // the pointer to the next directory does not lie wholly in the file
  uint64_t stripsListed = 0;        // values of StripOffsets
  uint64_t stripsNeeded = 0;        // strips ImageLength and RowsPerStrip make, in each plane
  uint64_t planes = 1;              // sample planes (PlanarConfig 2), each with its strips
  uint64_t tilesListed = 0;         // values of TileOffsets
  uint64_t tilesNeeded = 0;         // tiles ImageWidth, ImageLength and the tile size make, in each plane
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

// Says what the walk found for the directory of `page` (from 1), and
// decides: returns false, after reporting, when a field the page's rows
// depend on could not be read (the page is refused); true otherwise, the
// losses (a resolution or text that could not be read, the chain cut after
// this page, strips beyond those the page needs) said with reportLost.
bool acceptDirectory(TIFF* input, const DirectoryCheck& check, uint32_t page);

// Says, for `page` (0: a directory that is not a page), that the chain is
// cut after it, when it is, a loss: the pages after the `pagesSeen` so far
// cannot be reached.
void reportChainCut(const DirectoryCheck& check, uint32_t page, uint32_t pagesSeen);

// data_budget.cc
//
// How a page of any form pays for itself. Before anything is allocated, it
// charges its decoding with chargeDecoding (a bilevel page) or
// chargeDecodedBytes (any other: the bytes its rows decode to, its decoded
// row's bytes when the codec's cost is by the row, and `heldBytes`: every
// buffer of the page's size that is alive at once while it is built, say the
// page as stored plus its fax-size copy plus a strip decoded whole). Rows
// read past the page are charged with chargeProbe, within decodingLeft().
// A page fitted under -f charges its runs with chargeScaling before it is
// scaled. Before its first output byte, the page's coded output
// (codedBytesBound over its rows) must fit in writingLeft(); what it wrote is
// then charged with chargeWritten.

// Forgets the strips seen so far: a new run, or a new input.
void resetDataBudget();

// Charges decoding the current page, `width` x `length` pixels in
// `compression`, to the run. The page's strips, clipped to the file, join the
// file bytes seen so far; the run's decoding may not exceed what those
// distinct bytes can honestly expand to under the codecs that claimed them,
// plus a fixed allowance, and the page may not hold more at once than its
// own bytes can. Strips shared between pages, or overlapping, count once.
// Returns no refusal when the page fits (and is charged), else why it is
// refused (kind Budget, or Memory; nothing charged).
Refusal chargeDecoding(TIFF* input, uint16_t compression, uint32_t width, uint32_t length, uint64_t heldBytes = 0);

// The same for a page of any form that costs `decodedBytes` of work (a grey
// or colour page, say: the most of its bytes decoded, its pixels, and its
// grey fax page's pixels weighted); `geometry` ("WxH") names it in the refusal. `rowBytes`:
// one decoded row (0: not known; the codecs that code a row in a fraction of
// a byte are then held to their bound per byte). `heldBytes`: the most the
// page holds at once (0: the decoded page alone).
Refusal chargeDecodedBytes(TIFF* input, uint16_t compression, uint64_t decodedBytes, const std::string& geometry,
                           uint64_t rowBytes = 0, uint64_t heldBytes = 0);

// What reading a page into the grey page builder (grey_page.h) holds at
// once, and how a refusal names it: "<subject> would hold N bytes at once
// with the page (<partBytes> of them <partName>)".
struct GreyReading {
  uint64_t held = 0;      // bytes reading holds at once: what libtiff or a decoder holds, and the rows decoded
  std::string subject;    // "a strip of it", "a row of its tiles", "reading it"
  uint64_t partBytes = 0;
  std::string partName;   // "its largest strip as stored", "the decoder's"
};

// The admission of a page read a row at a time into the grey page builder,
// sized by sizeGreyPage: its buffers beside its reading (holdGreyPage, which
// fills *holding) held to kMaxHeldBytes in grey, and a reading that would
// pass that bound refused once it passes kMinReadingBytes too. Returns a
// refusal of kind Size, or none with *holding set.
struct GreyPageSizes;
struct GreyHolding;
Refusal admitGreyHolding(const GreyPageSizes& sizes, bool grey, const GreyReading& reading, const std::string& size,
                         GreyHolding* holding);

// The work a grey page of strips or tiles costs the run: decoding its rows
// (`decoded` bytes), making each of its `pixels` grey, and in grey scaling,
// binarising and placing the `greyPixels` of its grey fax page. They are
// done together, a row at a time, so whichever is most stands for all; a
// page read as bits (`bitsOnly`: a 1-bit page kept as its twin) costs its
// decoding alone.
struct GreyWork {
  uint64_t decoded = 0;
  uint64_t pixels = 0;
  uint64_t greyPixels = 0;
  bool bitsOnly = false;
};

// Charges `work` for the current page (`size` names it, "WxH, fitted WxH";
// `heldBytes` as for chargeDecodedBytes): a refusal of kind Budget when the
// run cannot afford it (nothing charged).
Refusal chargeGreyPage(TIFF* input, uint16_t compression, const GreyWork& work, const std::string& size,
                       uint64_t heldBytes);

// A grey page charged `work` that proved of one value throughout and came
// out white (a blank page, a separator, the back of a sheet) passed the
// scaler and the binariser at a fraction of a dense page's cost: its grey
// work is charged as that (kBlankGreyPixelsPerByte), the rest given back,
// so that a scanned document's blank pages are not refused by the budget
// its written pages leave.
void refundBlankGreyPage(const GreyWork& work);

// Decoding the run may still do, in bytes; and charging it.
uint64_t decodingLeft();
void chargeProbe(uint64_t bytes);

// Gives back `bytes` of work a page was charged before it was decoded and
// proved not to need (a grey page of one value throughout).
void returnDecoding(uint64_t bytes);

// Charges scaling a page of `runs` runs of colour (runsInPage) to the run:
// No refusal when it fits (and is charged), else why the page is refused
// (kind Budget).
Refusal chargeScaling(uint64_t runs);
uint64_t scalingLeft();

// A document read by a source (a PDF, JPEG or PNG) rather than by strips:
// its `bytes` count as the run's distinct data, which the output bound
// grows by. Its decoding is bounded by its reader.
void countSourceData(uint64_t bytes);

// Whether a document source's page that decodes to `decodedBytes` can
// honestly come of `dataBytes` of data in a coding that expands a byte at
// most `perByte` times, with the allowance every page has: "" when it can,
// else why not (`geometry`, "WxH", names it).
std::string sourceDecodingFits(uint64_t dataBytes, uint64_t perByte, uint64_t decodedBytes,
                               const std::string& geometry);

// Output the run may still write, in bytes; the bound in words, for a
// refusal; and charging what a page wrote.
uint64_t writingLeft();
std::string outputBound();
void chargeWritten(uint64_t bytes);

// What the output's coding (outputSettings: Group 3 one- or two-dimensional,
// or Group 4) spends on `rows` rows of `width` pixels, in bytes: at least,
// whatever they hold; at most, for the worst rows of the size; and at most
// for the rows at `page` (packed rows, as group3BitsBound reads them).
uint64_t codedBytesFloor(uint32_t width, uint64_t rows);
uint64_t codedBytesMost(uint32_t width, uint64_t rows);
uint64_t codedBytesBound(const uint8_t* page, uint32_t width, uint64_t rows);

// row_probe.cc

// What the page's data holds after its last declared row.
struct RowsBeyond {
  uint32_t inked = 0;     // rows holding ink in the page's own sense
  uint32_t white = 0;     // white rows (padding)
  bool unchecked = false;  // the run's decoding budget ran out before the data did
};

// For rows of more than one bit a pixel: whether `row` holds ink, for the
// page `context` describes. Without `test`, rows are of bits and the page's
// white byte decides.
struct InkTest {
  bool (*test)(const uint8_t* row, void* context) = nullptr;
  void* context = nullptr;
};

// Rows with ink among bytes that lie past a page's declared rows, fed in
// pieces of any size.
struct SurplusRows {
  uint32_t width = 0;
  uint64_t bytesPerRow = 1;
  uint8_t white = 0;          // the page's white byte
  std::vector<uint8_t> row;   // the row being filled
  uint32_t inked = 0;
  InkTest holdsInk;
};
void feedSurplus(SurplusRows* surplus, const uint8_t* bytes, uint64_t n);

// True when `row` (bytes long, MSB first) holds a pixel other than `white`
// within `width`; padding bits past it are ignored.
bool rowHasInk(const uint8_t* row, uint64_t bytes, uint32_t width, uint8_t white);

// What decoding one strip's stream whole, to its end, found.
struct DeflateCheck {
  bool damaged = false;    // its data is no stream of the strip's rows: a checksum that fails,
                           // data cut short, too much of it, or part of a row past the page
  bool unchecked = false;  // past its rows, the run's decoding budget ended before its data did
};

// True for the codecs whose strips are checked to their stream's end
// (checkStreamStrip): Deflate (its Adler-32), ZSTD (its frame's end, and
// its checksum where the frame has one) and LZMA (the xz stream's end, its
// sizes and index). Their pages are not probed past their last row: the
// check counts what lies there.
bool streamIsChecked(uint16_t compression);

// Decodes strip (or tile) `strip` of the current page, in `compression`
// (one that streamIsChecked), as the file holds it, through the handle's
// own procedures a piece at a time into a small scratch buffer: neither the
// strip as stored nor as decoded is held whole. `expected`: the bytes of
// the page's rows in it. Whole rows past them, up to `fullPadding` bytes (a
// last strip filled to a full RowsPerStrip), go to *surplus, of which no
// more than `padding` (what the budget leaves) are decoded; they are
// charged with chargeProbe. *surplus counts only when the strip is sound.
DeflateCheck checkStreamStrip(TIFF* input, uint16_t compression, uint32_t strip, uint64_t expected,
                              uint64_t fullPadding, uint64_t padding, SurplusRows* surplus);

// checkStreamStrip for strip `strip` of a page of `length` rows of
// `rowBytes`, in strips of `rowsPerStrip` rows, whose first row is row
// `firstRow` (of its plane): its rows on the page are expected, and past
// them whatever fills the strip to a full RowsPerStrip may follow.
DeflateCheck checkStripStream(TIFF* input, uint16_t compression, uint32_t strip, uint64_t firstRow,
                              uint32_t rowsPerStrip, uint32_t length, uint64_t rowBytes, uint64_t padding,
                              SurplusRows* surplus);

// Reads on, past the page's `length` declared rows, whatever rows its last
// strip still holds, and counts those with ink. Call once every declared
// row has been read in order (the codec stands where the page ended).
// `invert`: the page's white is all ones. libtiff's messages while probing
// are neither shown nor counted to the page. Probing ends at the first row
// that does not decode cleanly; when the run's decoding budget ends it
// first, `unchecked` says so.
// Pages in a codec that streamIsChecked are not probed: their strips are
// decoded whole once more (checkStreamStrip), which counts what lies past
// the page on the way.
// `holdsInk`: for rows of more than a bit a pixel.
RowsBeyond probeRowsBeyond(TIFF* input, const DirectoryCheck& check, uint32_t length, uint64_t bytesPerRow,
                           bool invert, const InkTest& holdsInk = InkTest());

#endif  // FINEFAX_PAGE_CHECKS_H
