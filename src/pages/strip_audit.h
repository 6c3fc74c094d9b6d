// The strip audit: what a page's data says about itself beyond the rows
// libtiff hands over. libtiff stops decoding a strip once the rows asked
// for are filled, so damage near a stream's end (a flipped bit in its last
// codes or its checksum) and rows stored past the page's last one would go
// unseen; JBIG data declares its own image, which libjbig decodes whatever
// the page's fields say. The checks here run beside the row readers
// (read_page.cc for bilevel strips, read_grey.cc for every other page) and
// say only what they found: the reader counts the rows, the page reports.
//
// The other parts of the audit: checkStreamStrip, which decodes one
// strip's stream to its end, and probeRowsBeyond, which reads on past the
// last row, in row_probe.cc (page_checks.h).
#ifndef FINEFAX_STRIP_AUDIT_H
#define FINEFAX_STRIP_AUDIT_H

#include <cstdint>
#include <string>

#include "finefax.h"
#include "image/buffer.h"
#include "image/grey_rows.h"
#include "pages/page_checks.h"
#include "refusal.h"

// Rows past the page, in a Deflate page's last strip: a row of zero bytes
// (the fill a writer pads a strip with) or of white is padding; any other
// holds something. A row of one plane, of planes stored apart, says too
// little of its pixels: there a row of one byte throughout is padding.
struct SurplusJudge {
  SampleForm form;
  uint32_t width = 0;    // pixels in a row judged
  Buffer<uint8_t> grey;  // at least width
};

// The InkTest of a SurplusJudge (`context`): true when `row`, of
// judge->width pixels in judge->form, holds something.
bool surplusHoldsInk(const uint8_t* row, void* context);

// What checking one band's streams (a strip of each plane) found.
struct BandStreams {
  bool damaged = false;    // some strip's data is no stream of its rows
  bool unchecked = false;  // past the page, the run's budget ended before the data did
  uint32_t inked = 0;      // rows past the page that hold something (the most of any plane)
};

// The stream checks of one grey page's strips and tiles, in a codec whose
// stream can be checked to its end (streamIsChecked). Set every field
// before the first call; `judge` outlives the audit.
class StrileAudit {
 public:
  TIFF* input = nullptr;
  uint16_t compression = COMPRESSION_NONE;
  SampleForm form;
  uint16_t planes = 1;            // strips per band: one per sample when planar
  uint32_t width = 0;             // the page's pixels across
  SurplusJudge* judge = nullptr;  // for the rows past the page; width of the page
  Buffer<uint8_t> asStored;       // scratch: at least a strip's or tile's row

  // Decodes band `bandIndex`'s strips (one a plane, each `bandRows` rows of
  // `rowBytes` on a page of `length` rows in strips of `rowsPerStrip`)
  // again to their streams' ends. Deflate strips whose data does not end as
  // a zlib stream must are damaged, though libtiff decoded their rows. (A
  // tile, or a small strip, libtiff inflates whole, and fails it when it
  // does not end so: those need no second pass, but for the last strip.)
  // The page's last strips (one a plane) may hold rows past the page: those
  // that hold something are counted. Call once a band, in order, and not
  // for bands reading never reaches.
  BandStreams checkBand(uint32_t bandIndex, uint32_t bandRows, uint32_t rowsPerStrip, uint32_t length,
                        uint64_t rowBytes);

  // True when strip or tile `strile`, decoded whole by libtiff into
  // `decoded` (`bytes` of rows of `stripRowBytes`), is as its stream holds
  // it to its end. libtiff took it as whole once its rows were filled
  // (libdeflate's "insufficient space" is taken as success: a stream that
  // runs on past them, as a flipped bit makes it, has its checksum never
  // read), so that is seen here. A Deflate stream's last four bytes are the
  // Adler-32 of all it inflates to: what libtiff decoded matching them is a
  // sound stream, at the cost of a pass over the bytes; anything else (the
  // stream followed by padding, say) is decoded once more to its end.
  bool strileSound(uint32_t strile, const uint8_t* decoded, uint64_t bytes, uint64_t stripRowBytes);

 private:
  // Whether the Adler-32 at the end of strile's data is that of `decoded`
  // as inflated: before libtiff undid a horizontal predictor, or put 16-bit
  // samples in the machine's byte order. False when it cannot tell.
  bool checksumMatches(uint32_t strile, const uint8_t* decoded, uint64_t bytes, uint64_t stripRowBytes);
};

// JBIG data carries its own image header, and libjbig allocates and decodes
// the image it declares, whatever the page's fields say; libtiff fails the
// strip only afterwards when it holds more rows than asked for. The header
// (its first 20 bytes: layers, planes, width, rows) is read first, in the
// bit order libtiff decodes it in. Returns why the strip is not decoded, or
// no refusal with *jbigRowsOut set to the rows the data holds (no more
// than `rows`).
Refusal checkJbigHeader(TIFF* input, uint32_t strip, uint64_t rows, uint64_t* jbigRowsOut);

// Strips whose data does not end as their stream must (Deflate, ZSTD,
// LZMA): libtiff stops decoding once the page's rows are filled, so a
// damaged strip that still fills them (a flipped bit in the codes often
// does) is never checked against its checksum or its end. Each strip is
// decoded whole, once more, here. The last strip may hold whole rows past
// the page, up to a full RowsPerStrip (padding, or rows cut off); those rows
// go to *surplus, which counts the ones with ink. Past `paddingBytes` (what
// the run's budget leaves) the rest is not decoded, and *unchecked says so.
// Fills *bad with one flag per strip, or leaves it empty when the page is in
// no such codec. False when memory for the flags is short.
bool findBadStreamStrips(TIFF* input, uint16_t compression, uint32_t rowsPerStrip, uint32_t length,
                         uint64_t bytesPerRow, uint64_t paddingBytes, SurplusRows* surplus, Buffer<uint8_t>* bad,
                         bool* unchecked);

#endif  // FINEFAX_STRIP_AUDIT_H
