// Pages that are not bilevel strips (read_grey.h): what their samples are,
// and their rows decoded a strip row or a row of tiles at a time and made
// grey, for the page builder (grey_page.h).
#include "pages/read_grey.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/bit_spans.h"
#include "image/buffer.h"
#include "image/grey.h"
#include "image/grey_rows.h"
#include "pages/grey_page.h"
#include "pages/page_checks.h"
#include "pages/sample_form.h"
#include "pages/strip_audit.h"

namespace {

// Strips up to this size are decoded whole (a strip's rows at once); the
// rows of a larger one one at a time. A strip that fails whole is read
// again row by row, so no more is lost than by rows.
constexpr uint64_t kWholeStripBytes = 256 * 1024;

// Decodes the page's rows in increasing order, made grey. A row that fails
// to decode is replaced by the last row that did (white before the first);
// the rest of its strip, or its row of tiles, is not asked for again. A row
// decoded while libtiff complained is kept, and counted.
struct GreyRowReader {
  TIFF* input = nullptr;
  SampleForm form;
  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t planes = 1;      // buffers per row: 1, or one per sample when planar
  uint64_t rowBytes = 0;    // one plane's row as libtiff hands it over
  bool tiled = false;
  bool banded = false;      // decoded a band (a strip of planes, a row of tiles) at a time
  uint32_t bandRows = 1;    // rows per strip or per tile
  uint32_t tileWidth = 0;
  uint64_t pixelBits = 0;   // bits of a pixel in a row of one plane
  uint64_t tileRowBytes = 0;
  uint64_t tileBytes = 0;
  uint64_t largestStored = 0;  // the largest strip or tile as the file holds it
  uint64_t held = 0;           // bytes reading holds at once: the stored strip or tile, and what it decodes to
  Buffer<uint8_t> band;  // planes x bandRows x rowBytes, or one row of each plane
  Buffer<uint8_t> tile;
  // Tiles past the page's last row or right edge: what they hold there is
  // looked into (edgeTile), against the tile decoded before in the same
  // plane, which writers that fill a tile buffer in place leave there.
  bool edgesChecked = false;  // a lossless codec: what a tile held is what decodes
  Buffer<uint8_t> tileBefore[kMaxSamples];  // per plane: the tile decoded last
  bool tileBeforeRead[kMaxSamples] = {};    // ... once there is one
  Buffer<uint8_t> spanA, spanB;         // a row's stretch of a tile, from its first bit
  Buffer<uint8_t> beyondInked;          // per row of the last band past the page: ink there
  Buffer<uint8_t> rightInked;           // per row of the band: ink in its tiles past the right edge
  uint32_t rowsRight = 0;               // rows of the page so inked
  SurplusJudge edgeJudge;
  uint32_t bandFirst = UINT32_MAX;  // first row of the band held
  bool bandFailed = false;
  bool bandComplained = false;
  bool bandStreamBad = false;  // a strip or tile of the band decoded whole did not end as its stream must
  uint32_t lostUntil = 0;     // rows below this stand in without being read
  Buffer<uint8_t> grey;  // the row made grey
  Buffer<uint8_t> standIn;
  uint32_t lost = 0;
  // A bilevel page (one 1-bit grey sample) kept as its twin: its rows are
  // handed over as bits, 1 = black (packedStride(width) bytes), never made
  // grey, and so cost what a bilevel page in strips does.
  bool bitsOnly = false;
  uint32_t damaged = 0;
  bool anyClean = false;      // some row decoded without a word from libtiff
  bool lastClean = false;     // the last row asked for did so
  uint16_t compression = COMPRESSION_NONE;
  // Strips in a codec whose stream can be checked to its end (Deflate,
  // ZSTD, LZMA; streamIsChecked): each band's are decoded once more as the
  // rows reach it, for damage libtiff does not see (checkBandStreams), but
  // for those decoded whole, checked as they are (StrileAudit::strileSound).
  bool deflate = false;
  // libtiff inflates a strip or tile asked for whole with libdeflate, which
  // fails a stream that is cut short or fails its checksum, but takes one
  // that goes on past the strip's bytes as whole: its checksum never read.
  bool inflatedWholeIsChecked = false;
  // The last JPEG strip read by scanline, and whether libjpeg has said it
  // is damaged: its rows from there on are (libjpeg conceals damage by
  // carrying on, and says so once).
  uint32_t jpegStrip = UINT32_MAX;
  bool jpegDamagedOn = false;
  uint32_t jpegCleanRows = 0;  // of that strip, counted undamaged so far
  bool wholeStrips = false;     // strips decoded whole because they are small (not tiles, nor planes)
  bool lastByScanline = false;  // the last row asked for was read by scanline
  uint32_t salvaged = UINT32_MAX;  // a strip band that failed whole, read again by scanline from its first row
  uint32_t rowsPerStrip = UINT32_MAX;  // as the page says: its last strip may hold rows past it
  uint32_t checkedBand = UINT32_MAX;
  bool checkedBandBad = false;
  uint32_t rowsBeyond = 0;        // rows past the page that hold something
  bool beyondUnchecked = false;   // the run's budget ended before the data past the page did
  SurplusJudge judge;
  StrileAudit audit;  // the strips' and tiles' streams, checked to their ends

  const uint8_t* planeRow(uint16_t plane, uint32_t row) const {
    if (!banded) return band.data() + plane * rowBytes;
    return band.data() + (uint64_t{plane} * bandRows + (row - bandFirst)) * rowBytes;
  }

  // Decodes the band that holds `row`; false when any of it failed.
  bool loadBand(uint32_t row) {
    bandFirst = row / bandRows * bandRows;
    const uint32_t rows = std::min(bandRows, length - bandFirst);
    bool ok = true;
    bool streamBad = false;
    bool complained = false;
    {
      const LibraryWatch watch(LibraryWatch::Kind::Decoding);
      if (edgesChecked) std::fill(rightInked.begin(), rightInked.end(), 0);
      for (uint16_t p = 0; p < planes && ok; ++p) {
        uint8_t* dst = band.data() + uint64_t{p} * bandRows * rowBytes;
        if (!tiled) {
          const uint32_t strip = TIFFComputeStrip(input, bandFirst, p);
          const uint64_t bytes = uint64_t{rows} * rowBytes;
          ok = TIFFReadEncodedStrip(input, strip, dst, static_cast<tmsize_t>(bytes)) >= 0;
          if (ok && wholeStrips) streamBad = streamBad || !audit.strileSound(strip, dst, bytes, rowBytes);
          continue;
        }
        for (uint32_t x = 0; x < width && ok; x += tileWidth) {
          ok = TIFFReadTile(input, tile.data(), x, bandFirst, 0, p) >= 0;
          if (ok && streamIsChecked(compression)) {
            streamBad = streamBad || !audit.strileSound(TIFFComputeTile(input, x, bandFirst, 0, p), tile.data(),
                                                        tileBytes, tileRowBytes);
          }
          // By bit: a tile of 1, 2 or 4 bits a pixel need not be a whole
          // number of bytes wide (TIFF asks for multiples of 16 pixels,
          // libtiff only warns).
          const uint64_t from = uint64_t{x} * pixelBits;
          const uint64_t bits = uint64_t{std::min(tileWidth, width - x)} * pixelBits;
          for (uint32_t r = 0; r < rows && ok; ++r) {
            placeBits(tile.data() + r * tileRowBytes, bits, dst + r * rowBytes, from);
          }
          if (ok && edgesChecked) edgeTile(p, x, rows);
        }
      }
      complained = watch.complained();
    }
    if (edgesChecked && ok) {
      rowsRight += static_cast<uint32_t>(std::count(rightInked.begin(), rightInked.end(), 1));
      rowsBeyond = std::max(rowsBeyond, static_cast<uint32_t>(std::count(beyondInked.begin(), beyondInked.end(), 1)));
    }
    bandComplained = complained;
    bandStreamBad = streamBad;
    bandFailed = !ok;
    if (!ok && !tiled && planes == 1) startSalvage();
    return ok;
  }

  // True when `bits` bits of tile row `r` from bit `from` on hold ink: not
  // zero bytes, not white (the edge judge's width is theirs), and not what
  // the tile before held there.
  bool spanInked(uint16_t plane, uint32_t r, uint64_t from, uint64_t bits) {
    extractBits(tile.data() + r * tileRowBytes, from, bits, spanA.data());
    if (!surplusHoldsInk(spanA.data(), &edgeJudge)) return false;
    if (!tileBeforeRead[plane]) return true;
    extractBits(tileBefore[plane].data() + r * tileRowBytes, from, bits, spanB.data());
    return std::memcmp(spanA.data(), spanB.data(), static_cast<size_t>((bits + 7) / 8)) != 0;
  }

  // What the tile at column `x` of the band, `rows` of its rows on the
  // page, holds past the page's last row and right edge (ImageLength or
  // ImageWidth lowered below its tiles). The corner past both is neither.
  void edgeTile(uint16_t plane, uint32_t x, uint32_t rows) {
    const uint32_t onPage = std::min(tileWidth, width - x);
    if (rows < bandRows) {
      edgeJudge.width = onPage;
      for (uint32_t r = rows; r < bandRows; ++r) {
        if (beyondInked[r - rows] == 0 && spanInked(plane, r, 0, onPage * pixelBits)) beyondInked[r - rows] = 1;
      }
    }
    // Past the right edge from the first whole byte on: writers copy a
    // row's last byte whole, the bits past the page in it those of the
    // row they copy from.
    const uint64_t rightFrom = (uint64_t{onPage} * pixelBits + 7) / 8 * 8;
    const uint64_t rightBits = uint64_t{tileWidth} * pixelBits - std::min<uint64_t>(rightFrom, uint64_t{tileWidth} * pixelBits);
    if (onPage < tileWidth && rightBits >= pixelBits) {
      edgeJudge.width = static_cast<uint32_t>(rightBits / pixelBits);
      for (uint32_t r = 0; r < rows; ++r) {
        if (rightInked[r] == 0 && spanInked(plane, r, rightFrom, edgeJudge.width * pixelBits)) rightInked[r] = 1;
      }
    }
    // The next tile is decoded into the buffer of the one before.
    tileBefore[plane].swap(tile);
    tileBeforeRead[plane] = true;
  }

  // A strip decoded whole gives nothing when any of it fails; by scanline,
  // the rows before the damage. libtiff starts a strip again from its first
  // row only when a row before the one it stands at is asked for, and after
  // the failed whole read it stands at that first row, its codec wherever
  // the damage left it: one scanline of that row, read and thrown away,
  // moves it on, so the reads that follow start the strip afresh. (Reading
  // a byte of another strip instead fails to move it when that strip is
  // itself damaged, and a strip past the file's end is.) Every row of the
  // strip then counts as damaged, whatever the scanlines say: the strip as
  // a whole did not decode.
  void startSalvage() {
    {
      const LibraryWatch watch(LibraryWatch::Kind::Probing);  // its words are not this page's rows'
      TIFFReadScanline(input, band.data(), bandFirst, 0);
    }
    salvaged = bandFirst;
    bandFailed = false;
  }

  // The audit's second pass over band `bandIndex`'s strips: true when one
  // is damaged; what they hold past the page is counted.
  bool checkBandStreams(uint32_t bandIndex) {
    const BandStreams found = audit.checkBand(bandIndex, bandRows, rowsPerStrip, length, rowBytes);
    beyondUnchecked = beyondUnchecked || found.unchecked;
    rowsBeyond = std::max(rowsBeyond, found.inked);
    return found.damaged;
  }

  // What fetching a row of the page found.
  struct Fetched {
    bool ok = false;          // the row decoded
    bool complained = false;  // libtiff said something while it decoded the row
    bool salvaged = false;    // of a strip that failed whole, read again by scanline
    bool streamBad = false;   // of a strip or tile decoded whole whose stream did not end as it must
    bool byScanline = false;  // read by scanline, so the codec stands past it
  };

  // Row `row` by scanline, each plane's into `dst`.
  Fetched scanline(uint32_t row, uint8_t* dst) {
    Fetched got;
    const LibraryWatch watch(LibraryWatch::Kind::Decoding);
    got.ok = true;
    for (uint16_t p = 0; p < planes && got.ok; ++p) got.ok = TIFFReadScanline(input, dst + p * rowBytes, row, p) >= 0;
    got.complained = watch.complained();
    got.byScanline = true;
    return got;
  }

  // Row `row` of the band decoded last.
  Fetched fromBand() const {
    Fetched got;
    got.ok = !bandFailed;
    got.complained = bandComplained;
    got.streamBad = bandStreamBad;
    return got;
  }

  // The fetch of each layout, one of which startReader chooses for the
  // page: `first` is the first row of the strip or band that holds `row`.
  //
  // Strips of one plane, by scanline: a row at a time, the codec's own
  // pace.
  Fetched fetchByScanline(uint32_t row, uint32_t /*first*/) { return scanline(row, band.data()); }

  // Small strips decoded whole (wholeStrips). Their rows come by scanline
  // in two cases: a strip that failed whole, and the page's last, whose
  // data may go on past the page (read on from where the codec stands once
  // every row is).
  Fetched fetchWholeStrip(uint32_t row, uint32_t first) {
    const bool lastStrip = uint64_t{first} + bandRows >= length;
    if (!lastStrip && first != salvaged && first != bandFirst) loadBand(row);  // on failure, salvaged is first
    if (!lastStrip && first != salvaged) return fromBand();
    bandFirst = first;
    Fetched got = scanline(row, band.data() + uint64_t{row - first} * rowBytes);
    got.salvaged = first == salvaged;
    return got;
  }

  // Planes in strips of their own, or tiles: a band (a strip of each
  // plane, a row of tiles) decoded at a time.
  Fetched fetchBand(uint32_t row, uint32_t first) {
    if (first != bandFirst) loadBand(row);
    return fromBand();
  }

  Fetched (GreyRowReader::*fetch)(uint32_t row, uint32_t first) = &GreyRowReader::fetchByScanline;

  const uint8_t* fail(uint32_t lastOfBlock) {
    ++lost;
    lostUntil = std::max(lostUntil, lastOfBlock + 1);
    return standIn.data();
  }

  const uint8_t* read(uint32_t row) {
    lastClean = false;
    if (row < lostUntil) {
      ++lost;
      return standIn.data();
    }
    const uint32_t blockEnd =
        static_cast<uint32_t>(std::min<uint64_t>((uint64_t{row} / bandRows + 1) * bandRows, length) - 1);
    const uint32_t first = row / bandRows * bandRows;
    const Fetched got = (this->*fetch)(row, first);
    lastByScanline = got.byScanline;
    if (!got.ok) return fail(blockEnd);
    const bool complained = got.complained;
    const uint8_t* rows[kMaxSamples] = {};
    for (uint16_t p = 0; p < planes; ++p) rows[p] = planeRow(p, row);
    if (bitsOnly) {
      blackBits(rows[0]);
    } else {
      greyRow(form, rows, width, grey.data());
    }
    if (deflate && row / bandRows != checkedBand) {
      checkedBand = row / bandRows;
      const bool last = uint64_t{checkedBand + 1} * bandRows >= length;
      // Strips decoded whole were checked as they were, but the last, read
      // by scanline for the rows past the page.
      checkedBandBad = wholeStrips && !last ? false : checkBandStreams(checkedBand);
    }
    bool jpegDamaged = false;
    if (compression == COMPRESSION_JPEG && !banded) {
      if (first != jpegStrip) {
        jpegStrip = first;
        jpegDamagedOn = false;
        jpegCleanRows = 0;
      }
      // What libjpeg says at a strip's last row it says as the strip ends
      // (data left over before its end marker, or none where it should be):
      // the damage is somewhere in the strip, whose rows all count.
      if (complained && !jpegDamagedOn && row == blockEnd) damaged += jpegCleanRows;
      jpegDamagedOn = jpegDamagedOn || complained;
      jpegDamaged = jpegDamagedOn;
    }
    if (complained || got.salvaged || got.streamBad || jpegDamaged || (deflate && checkedBandBad)) {
      ++damaged;
    } else {
      lastClean = true;
      ++jpegCleanRows;
    }
    // As for a bilevel page: a row libtiff decoded without a word is damaged
    // when its strip proved so as a whole (a checksum that fails, data cut
    // short), but no reason to refuse the page as undecodable.
    if (!complained) anyClean = true;
    std::memcpy(standIn.data(), grey.data(), bitsOnly ? rowBytes : width);
    return grey.data();
  }

  // A bilevel row into `grey` as bits, 1 = black, its padding clear.
  void blackBits(const uint8_t* raw) {
    const uint8_t flip = form.whiteIsZero ? 0x00 : 0xff;
    for (uint64_t i = 0; i < rowBytes; ++i) grey[i] = static_cast<uint8_t>(raw[i] ^ flip);
    if (width % 8 != 0) grey[rowBytes - 1] &= static_cast<uint8_t>(0xff << (8 - width % 8));
  }
};

// The largest strip (or tile) of the current page as it lies in the file:
// libtiff reads one whole into its own buffer before it decodes any of it,
// and, for a strip that runs past the file's end, what there is.
uint64_t largestStoredStrile(TIFF* input, bool tiled) {
  const uint64_t fileBytes = TIFFGetSizeProc(input)(TIFFClientdata(input));
  const uint32_t striles = tiled ? TIFFNumberOfTiles(input) : TIFFNumberOfStrips(input);
  uint64_t largest = 0;
  for (uint32_t s = 0; s < striles; ++s) {
    const uint64_t offset = TIFFGetStrileOffset(input, s);
    if (offset >= fileBytes) continue;
    largest = std::max(largest, std::min<uint64_t>(TIFFGetStrileByteCount(input, s), fileBytes - offset));
  }
  return largest;
}

// Sets the reader up for the current page and works out what reading holds
// at once (reader->held); allocates nothing. Returns a refusal of kind Form
// when its rows or tiles cannot be read as its fields say.
Refusal startReader(TIFF* input, const PageGeometry& g, uint16_t compression, const SampleForm& form,
                        GreyRowReader* reader) {
  reader->input = input;
  reader->form = form;
  reader->width = g.width;
  reader->length = g.rows;
  reader->planes = form.planar ? form.samples : 1;
  reader->tiled = TIFFIsTiled(input) != 0;
  const uint64_t samplesInRow = uint64_t{g.width} * (form.planar ? 1 : form.samples);
  reader->rowBytes = (samplesInRow * form.bits + 7) / 8;
  if (uint64_t(TIFFScanlineSize64(input)) != reader->rowBytes) {
    return Refusal(Refusal::Kind::Form, "unexpected row size for a " + std::to_string(g.width) + "-pixel row");
  }
  reader->largestStored = largestStoredStrile(input, reader->tiled);
  uint64_t held = reader->rowBytes * reader->planes;
  if (reader->tiled) {
    uint32_t tileLength = 0;
    TIFFGetField(input, TIFFTAG_TILEWIDTH, &reader->tileWidth);
    TIFFGetField(input, TIFFTAG_TILELENGTH, &tileLength);
    reader->pixelBits = uint64_t{form.bits} * (form.planar ? 1 : form.samples);
    reader->tileRowBytes = static_cast<uint64_t>(TIFFTileRowSize64(input));
    reader->tileBytes = static_cast<uint64_t>(TIFFTileSize64(input));
    if (reader->tileWidth == 0 || tileLength == 0 || reader->tileRowBytes * 8 < reader->tileWidth * reader->pixelBits ||
        reader->tileBytes < reader->tileRowBytes * tileLength) {
      return Refusal(Refusal::Kind::Form, "tiles of " + sizeText(reader->tileWidth, tileLength) + " cannot be read");
    }
    reader->banded = true;
    reader->bandRows = tileLength;
    // Lossy codecs decode what a tile holds past the page as they please.
    reader->edgesChecked = compression != COMPRESSION_JPEG && compression != COMPRESSION_WEBP &&
                           compression != COMPRESSION_LERC;
    held = reader->planes * reader->rowBytes * tileLength + reader->tileBytes;
    if (reader->edgesChecked) held += reader->planes * reader->tileBytes;
  } else {
    reader->bandRows = std::min(rowsPerStripOf(input), g.rows);
    // Planes in separate strips are decoded a strip at a time: by scanline,
    // libtiff would decode each strip again from its start for every row.
    // Small Deflate strips are too, where libtiff has libdeflate: a strip
    // asked for whole is inflated by it, three times faster than zlib's
    // scanlines, and checked to its stream's end. Other codecs cost the
    // same by scanline, which loses fewer rows to damage.
    const bool deflate = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    int subcodec = DEFLATE_SUBCODEC_ZLIB;
    reader->inflatedWholeIsChecked =
        deflate && TIFFGetField(input, TIFFTAG_DEFLATE_SUBCODEC, &subcodec) == 1 && subcodec == DEFLATE_SUBCODEC_LIBDEFLATE;
    const uint64_t bandBytes = reader->planes * reader->rowBytes * reader->bandRows;
    reader->wholeStrips = !form.planar && reader->inflatedWholeIsChecked && bandBytes <= kWholeStripBytes;
    reader->banded = form.planar || reader->wholeStrips;
    if (reader->banded) held = bandBytes;
  }
  reader->fetch = !reader->banded       ? &GreyRowReader::fetchByScanline
                  : reader->wholeStrips ? &GreyRowReader::fetchWholeStrip
                                        : &GreyRowReader::fetchBand;
  reader->held = held + reader->largestStored;
  reader->compression = compression;
  reader->deflate = !reader->tiled && streamIsChecked(compression);
  reader->rowsPerStrip = rowsPerStripOf(input);
  return Refusal();
}

// Allocates what startReader sized. False when memory is short.
bool allocateReader(GreyRowReader* reader) {
  reader->judge.form = reader->form;
  reader->judge.width = reader->width;
  reader->audit.input = reader->input;
  reader->audit.compression = reader->compression;
  reader->audit.form = reader->form;
  reader->audit.planes = reader->planes;
  reader->audit.width = reader->width;
  reader->audit.judge = &reader->judge;
  if (!reader->band.assign(reader->planes * reader->rowBytes * (reader->banded ? reader->bandRows : 1), 0) ||
      (reader->tiled && !reader->tile.assign(reader->tileBytes, 0)) || !reader->grey.assign(reader->width, 0) ||
      !reader->standIn.assign(reader->width, 255) || !reader->judge.grey.assign(reader->width, 0) ||
      !reader->audit.asStored.assign(std::max(reader->rowBytes, reader->tileRowBytes), 0)) {
    return false;
  }
  if (!reader->edgesChecked) return true;
  for (uint16_t p = 0; p < reader->planes; ++p) {
    if (!reader->tileBefore[p].assign(reader->tileBytes, 0)) return false;
  }
  reader->edgeJudge.form = reader->form;
  return reader->spanA.assign(reader->tileRowBytes + 1, 0) && reader->spanB.assign(reader->tileRowBytes + 1, 0) &&
         reader->beyondInked.assign(reader->bandRows, 0) && reader->rightInked.assign(reader->bandRows, 0) &&
         reader->edgeJudge.grey.assign(reader->tileWidth, 0);
}

// What a grey page is admitted with: its sizes, what it holds, the work it
// was charged.
struct GreyAdmission {
  GreyPageSizes sizes;
  GreyHolding holding;
  GreyWork work;
};

// Admits the page to be read by `reader` (started, not yet allocated),
// before anything is allocated or decoded: its sizes by `plan`, what it
// holds beside its reading, its work charged to the run's budget, and a
// 1-bit page too large for its twin refused. Sets reader->bitsOnly.
Refusal admitPage(TIFF* input, const PageGeometry& g, uint16_t compression, const PagePlan& plan, bool grey,
                  const SampleForm& form, GreyRowReader* reader, GreyAdmission* admitted) {
  // The stored page is followed as its 1-bit twin as long as that twin
  // could be converted.
  GreyPageSizes& sizes = admitted->sizes;
  Refusal why = Refusal::unless(Refusal::Kind::Size, sizeGreyPage(g, plan, grey, &sizes));
  if (why.refused()) return why;
  const std::string size =
      sizeText(g.width, g.rows) + (plan.fit ? ", fitted " + sizeText(plan.outWidth, plan.outRows) : "");
  GreyReading reading;
  reading.held = reader->held;
  reading.subject = reader->tiled        ? "a row of its tiles"
                    : reader->planes > 1 ? "a strip of each of its " + std::to_string(reader->planes) + " planes"
                                         : "a strip of it";
  reading.partBytes = reader->largestStored;
  reading.partName = reader->tiled ? "its largest tile as stored" : "its largest strip as stored";
  GreyHolding& holding = admitted->holding;
  why = admitGreyHolding(sizes, grey, reading, size, &holding);
  if (why.refused()) return why;
  reader->bitsOnly = form.colour == SampleColour::Grey && form.bits == 1 && form.samples == 1 && holding.keepTwin;
  GreyWork& work = admitted->work;
  work.decoded = reader->rowBytes * reader->planes * g.rows;
  work.pixels = uint64_t{g.width} * g.rows;
  work.greyPixels = sizes.mainGrey;
  work.bitsOnly = reader->bitsOnly;
  why = chargeGreyPage(input, compression, work, size, holding.held);
  if (why.refused()) return why;
  // A 1-bit page is two-level whatever it holds: too large for its twin,
  // it is refused before anything is decoded.
  const bool oneBit = form.bits == 1 && form.samples == 1;
  if (grey && !holding.keepTwin && oneBit) return Refusal(Refusal::Kind::Size, twinTooLarge(g, sizes));
  return Refusal();
}

}  // namespace

bool isGreyPage(uint16_t bitsPerSample, uint16_t samplesPerPixel, bool tiled) {
  return tiled || bitsPerSample != 1 || samplesPerPixel != 1;
}

TiffBuffer readGreyPage(TIFF* input, const PageGeometry& g, uint16_t compression, const DirectoryCheck& directory,
                        const PagePlan& plan, bool fit, GreyTreatment treatment, PagePlan* built,
                        GreyOutcome* outcome, Refusal* why) {
  *built = plan;
  SampleForm form;
  *why = readSampleForm(input, compression, &form, &outcome->form);
  if (why->refused()) return nullptr;
  const bool tiled = TIFFIsTiled(input) != 0;
  if (tiled) outcome->form += ", tiled";
  GreyRowReader reader;
  *why = startReader(input, g, compression, form, &reader);
  if (why->refused()) return nullptr;

  const bool grey = fit;
  GreyAdmission admitted;
  *why = admitPage(input, g, compression, plan, grey, form, &reader, &admitted);
  if (why->refused()) return nullptr;
  const GreyPageSizes& sizes = admitted.sizes;
  const GreyHolding& holding = admitted.holding;
  const bool oneBit = form.bits == 1 && form.samples == 1;

  runState.library.jpegMemoryNeeded = 0;
  if (!allocateReader(&reader)) {
    *why = Refusal(Refusal::Kind::Memory, "not enough memory for a " + sizeText(g.width, g.rows) + " page");
    return nullptr;
  }
  if (reader.bitsOnly) std::memset(reader.standIn.data(), 0, static_cast<size_t>(reader.rowBytes));  // white
  GreyPageBuilder builder;
  *why = Refusal::unless(Refusal::Kind::Size,
                         builder.start(g, plan, sizes, grey, treatment, holding.keepTwin, oneBit, reader.bitsOnly));
  if (why->refused()) return nullptr;
  for (uint32_t r = 0; r < g.rows; ++r) {
    if (reader.bitsOnly) {
      builder.pushBits(reader.read(r), r);
      continue;
    }
    if (!builder.push(reader.read(r), r)) break;  // neither twin nor grey page: not converted
  }
  // Rows the data holds past the page, read on from where the codec stands
  // as for a bilevel page: once every row has been read by scanline, the
  // last cleanly. A Deflate page's checks counted them already; a JPEG
  // strip's data holds no more rows than its own header declares.
  if (builder.following() && reader.lastClean && reader.lastByScanline && !reader.deflate &&
      compression != COMPRESSION_JPEG) {
    const RowsBeyond beyond = probeRowsBeyond(input, directory, g.rows, reader.rowBytes, false,
                                              InkTest{surplusHoldsInk, &reader.judge});
    reader.rowsBeyond = std::max(reader.rowsBeyond, beyond.inked);
    reader.beyondUnchecked = reader.beyondUnchecked || beyond.unchecked;
  }
  outcome->rows.lost = reader.lost;
  outcome->rows.damaged = reader.damaged;
  outcome->rows.beyond = reader.rowsBeyond;
  outcome->rows.inkedRight = reader.rowsRight;
  outcome->beyondUnchecked = reader.beyondUnchecked;
  // A JPEG strip libtiff would not decode for libjpeg's memory costs the
  // page: refused, in the tool's words, whatever rows other strips gave.
  if (runState.library.jpegMemoryNeeded != 0) {
    *why = Refusal(Refusal::Kind::Size,
                   "its JPEG data would need at least " + std::to_string(runState.library.jpegMemoryNeeded) +
                       " bytes of libjpeg's own memory to decode (progressive or in several scans, held whole), "
                       "more than the " + std::to_string(runState.library.jpegMemoryLimit) + " a page may");
    runState.library.jpegMemoryNeeded = 0;
    return nullptr;
  }
  if (!reader.anyClean) {
    *why = Refusal(Refusal::Kind::Undecodable, "no row could be decoded");
    return nullptr;
  }
  std::string notBuilt;
  TiffBuffer page = builder.finish(plan, built, outcome, &notBuilt);
  if (!page) {
    *why = notBuilt.empty() ? Refusal(Refusal::Kind::NotBilevel, "not a bilevel page (" + sampleSizeText(input) + ")")
                            : Refusal(Refusal::Kind::Memory, notBuilt);
  }
  if (page && !reader.bitsOnly && !outcome->twoLevel && builder.uniform()) {
    const uint64_t bytes = uint64_t{built->outRows} * packedStride(built->outWidth);
    if (std::all_of(page.get(), page.get() + bytes, [](uint8_t b) { return b == 0; })) refundBlankGreyPage(admitted.work);
  }
  return page;
}
