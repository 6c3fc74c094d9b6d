// Pages that are not bilevel strips (read_grey.h): what their samples are,
// and their rows decoded a strip row or a row of tiles at a time and made
// grey, for the page builder (grey_page.h).
#include "pages/read_grey.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <libdeflate.h>

#include "image/buffer.h"
#include "image/grey.h"
#include "image/grey_rows.h"
#include "pages/grey_page.h"
#include "pages/page_checks.h"

namespace {

// Strips up to this size are decoded whole (a strip's rows at once); the
// rows of a larger one one at a time. A strip that fails whole is read
// again row by row, so no more is lost than by rows.
constexpr uint64_t kWholeStripBytes = 256 * 1024;
// More samples a pixel than any colour form and a few extras take is no
// page anyone made.
constexpr uint16_t kMaxSamples = 16;

const char* colourName(SampleColour colour) {
  switch (colour) {
    case SampleColour::Grey:
      return "grey";
    case SampleColour::Palette:
      return "palette";
    case SampleColour::Rgb:
      return "RGB";
    case SampleColour::Cmyk:
      return "CMYK";
    case SampleColour::Lab:
      return "CIELab";
  }
  return "";
}

bool bitsAmong(uint16_t bits, std::initializer_list<uint16_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), bits) != allowed.end();
}

// Reads what the current page's samples are into *form and names the form
// in *name. Returns "" when the page can be read, else what it is, for the
// refusal. For YCbCr JPEG pages, libtiff is told to hand over RGB: this has
// to come before anything sizes a row.
std::string readForm(TIFF* input, uint16_t compression, SampleForm* form, std::string* name) {
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(input, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(input, TIFFTAG_PLANARCONFIG, &planar);
  // Old-style JPEG keeps its tables and subsampling in fields of its own
  // that writers filled in as they pleased; libtiff reads it only by
  // guesswork.
  if (compression == COMPRESSION_OJPEG) return "old-style JPEG (Compression 6)";
  form->bits = bits;
  form->samples = samples;
  form->planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
  const std::string bitsText = std::to_string(bits) + "-bit";
  // The colour model first: a LogL page's samples are signed, but what it
  // is, is LogL.
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_YCBCR:
      break;
    default:
      return "Photometric " + std::to_string(photometric);
  }
  if (sampleFormat == SAMPLEFORMAT_IEEEFP) return "floating-point samples (" + bitsText + ")";
  if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) {
    return sampleFormat == SAMPLEFORMAT_INT ? "signed samples (" + bitsText + ")"
                                            : "SampleFormat " + std::to_string(sampleFormat);
  }
  uint16_t channels = 1;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      form->colour = SampleColour::Grey;
      form->whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
      if (!bitsAmong(bits, {1, 2, 4, 8, 16})) return "grey of " + bitsText + " samples";
      break;
    case PHOTOMETRIC_PALETTE: {
      form->colour = SampleColour::Palette;
      if (bits < 1 || bits > 8) return "palette of " + bitsText + " samples";
      uint16_t* red = nullptr;
      uint16_t* green = nullptr;
      uint16_t* blue = nullptr;
      if (TIFFGetField(input, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr || green == nullptr ||
          blue == nullptr) {
        return "palette page without a colour map";
      }
      for (uint32_t i = 0; i < (1u << bits); ++i) {
        form->paletteLuminance[i] = static_cast<uint16_t>(rgbLuminance16(red[i], green[i], blue[i]));
      }
      break;
    }
    case PHOTOMETRIC_RGB:
      form->colour = SampleColour::Rgb;
      channels = 3;
      if (!bitsAmong(bits, {8, 16})) return "RGB of " + bitsText + " samples";
      break;
    case PHOTOMETRIC_SEPARATED: {
      form->colour = SampleColour::Cmyk;
      channels = 4;
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(input, TIFFTAG_INKSET, &inkSet);
      if (inkSet != INKSET_CMYK) return "separated inks other than CMYK (InkSet " + std::to_string(inkSet) + ")";
      if (bits != 8) return "CMYK of " + bitsText + " samples";
      break;
    }
    case PHOTOMETRIC_CIELAB:
      form->colour = SampleColour::Lab;
      channels = 3;
      if (!bitsAmong(bits, {8, 16})) return "CIELab of " + bitsText + " samples";
      break;
    case PHOTOMETRIC_YCBCR:
      if (compression != COMPRESSION_JPEG) return "YCbCr without JPEG compression";
      if (bits != 8) return "JPEG YCbCr of " + bitsText + " samples";
      if (form->planar) {
        // In separate planes the first is Y, at full size whatever the
        // chroma's subsampling, and Y is luminance by the weights used
        // here (YCbCrCoefficients' default), as libjpeg reads it for the
        // contiguous form: the page is read as that plane, in grey, and
        // the chroma planes are never decoded.
        if (samples < 3) return "JPEG YCbCr with " + std::to_string(samples) + " samples per pixel";
        form->colour = SampleColour::Grey;
        form->samples = 1;
        form->planar = false;
        *name = "JPEG YCbCr 8-bit in planes";
        return "";
      }
      // libtiff's JPEG codec converts to RGB and undoes the subsampling;
      // without this, subsampled pages refuse to be read by scanline.
      TIFFSetField(input, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      form->colour = SampleColour::Rgb;
      channels = 3;
      *name = "JPEG YCbCr 8-bit";
      break;
    default:
      return "Photometric " + std::to_string(photometric);
  }
  if (samples < channels || samples > kMaxSamples) {
    return std::string(colourName(form->colour)) + " with " + std::to_string(samples) + " samples per pixel";
  }
  // The first extra sample that is alpha counts; others (unspecified extras)
  // are left out.
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(input, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  for (uint16_t i = 0; i < extraCount && extraTypes != nullptr && channels + i < samples; ++i) {
    if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
      form->alpha = extraTypes[i] == EXTRASAMPLE_ASSOCALPHA ? AlphaKind::Associated : AlphaKind::Unassociated;
      form->alphaSample = static_cast<uint16_t>(channels + i);
      break;
    }
  }
  if (name->empty()) *name = std::string(colourName(form->colour)) + " " + bitsText;
  if (form->alpha != AlphaKind::None) *name += " with alpha";
  return "";
}

// Rows past the page, in a Deflate page's last strip: a row of zero bytes
// (the fill a writer pads a strip with) or of white is padding; any other
// holds something. A row of one plane, of planes stored apart, says too
// little of its pixels: there a row of one byte throughout is padding.
struct SurplusJudge {
  SampleForm form;
  uint32_t width = 0;
  Buffer<uint8_t> grey;  // at least width
};

bool surplusHoldsInk(const uint8_t* row, void* context) {
  SurplusJudge* judge = static_cast<SurplusJudge*>(context);
  const uint64_t bytes = (uint64_t{judge->width} * (judge->form.planar ? 1 : judge->form.samples) *
                              judge->form.bits + 7) / 8;
  const bool uniform = std::all_of(row, row + bytes, [&](uint8_t b) { return b == row[0]; });
  if (judge->form.planar || (uniform && row[0] == 0)) return !uniform;
  const uint8_t* planes[] = {row};
  greyRow(judge->form, planes, judge->width, judge->grey.data());
  return std::any_of(judge->grey.begin(), judge->grey.begin() + judge->width, [](uint8_t v) { return v != 255; });
}

// Copies `bits` bits from the start of `in` into `out` from bit `from` on,
// MSB first. The bits of `out` before `from` are kept; those after the last
// one copied, up to the end of its byte, are not (the next tile's copy puts
// them right, and past a row's last pixel they are padding).
void placeBits(const uint8_t* in, uint64_t bits, uint8_t* out, uint64_t from) {
  uint8_t* at = out + from / 8;
  const unsigned shift = static_cast<unsigned>(from % 8);
  const uint64_t bytes = (bits + 7) / 8;
  if (shift == 0) {
    std::memcpy(at, in, static_cast<size_t>(bytes));
    return;
  }
  // Byte i of `in` straddles two of `out`; the last one past `in`'s end is
  // written only when bits of `in` reach it.
  const uint64_t reach = (shift + bits + 7) / 8;
  at[0] = static_cast<uint8_t>((at[0] & (0xff00u >> shift)) | in[0] >> shift);
  for (uint64_t i = 1; i < reach; ++i) {
    const unsigned hi = in[i - 1];
    const unsigned lo = i < bytes ? in[i] : 0u;
    at[i] = static_cast<uint8_t>((hi << 8 | lo) >> shift);
  }
}

// Copies `bits` bits of `in` from bit `from` on to the start of `out`, MSB
// first, the bits past them in its last byte 0. Reads no byte of `in` past
// the one that holds its last bit.
void extractBits(const uint8_t* in, uint64_t from, uint64_t bits, uint8_t* out) {
  const uint8_t* at = in + from / 8;
  const unsigned shift = static_cast<unsigned>(from % 8);
  const uint64_t bytes = (bits + 7) / 8;
  const uint64_t last = (shift + bits - 1) / 8;  // of `at`
  for (uint64_t i = 0; i < bytes; ++i) {
    const unsigned lo = i + 1 <= last ? at[i + 1] : 0u;
    out[i] = static_cast<uint8_t>(shift == 0 ? at[i] : (at[i] << shift | lo >> (8 - shift)));
  }
  if (bits % 8 != 0) out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & (0xff00u >> (bits % 8)));
}

// out[i] = at[i] - before[i]: a row's bytes as a horizontal predictor
// stored them. Over pointers that alias nothing, in blocks of a fixed
// length, so that the compiler subtracts a block at a time.
void differences(const uint8_t* __restrict at, const uint8_t* __restrict before, uint64_t n,
                 uint8_t* __restrict out) {
  constexpr uint64_t kBlock = 32;
  uint64_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (uint64_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<uint8_t>(at[i + k] - before[i + k]);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(at[i] - before[i]);
}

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
  // rows reach it, for damage libtiff does not see (checkDeflate), but for
  // those decoded whole, checked as they are (strileSound).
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
  Buffer<uint8_t> asStored;  // a strip's or tile's row as inflated, before the predictor was undone
  bool wholeStrips = false;     // strips decoded whole because they are small (not tiles, nor planes)
  bool lastByScanline = false;  // the last row asked for was read by scanline
  uint32_t salvaged = UINT32_MAX;  // a strip band that failed whole, read again by scanline from its first row
  uint32_t rowsPerStrip = UINT32_MAX;  // as the page says: its last strip may hold rows past it
  uint32_t checkedBand = UINT32_MAX;
  bool checkedBandBad = false;
  uint32_t rowsBeyond = 0;        // rows past the page that hold something
  bool beyondUnchecked = false;   // the run's budget ended before the data past the page did
  SurplusJudge judge;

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
    runState.rowComplained = false;
    runState.decoding = true;
    if (edgesChecked) std::fill(rightInked.begin(), rightInked.end(), 0);
    for (uint16_t p = 0; p < planes && ok; ++p) {
      uint8_t* dst = band.data() + uint64_t{p} * bandRows * rowBytes;
      if (!tiled) {
        const uint32_t strip = TIFFComputeStrip(input, bandFirst, p);
        const uint64_t bytes = uint64_t{rows} * rowBytes;
        ok = TIFFReadEncodedStrip(input, strip, dst, static_cast<tmsize_t>(bytes)) >= 0;
        if (ok && wholeStrips) streamBad = streamBad || !strileSound(strip, dst, bytes, rowBytes);
        continue;
      }
      for (uint32_t x = 0; x < width && ok; x += tileWidth) {
        ok = TIFFReadTile(input, tile.data(), x, bandFirst, 0, p) >= 0;
        if (ok && streamIsChecked(compression)) {
          streamBad = streamBad || !strileSound(TIFFComputeTile(input, x, bandFirst, 0, p), tile.data(), tileBytes,
                                                tileRowBytes);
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
    runState.decoding = false;
    if (edgesChecked && ok) {
      rowsRight += static_cast<uint32_t>(std::count(rightInked.begin(), rightInked.end(), 1));
      rowsBeyond = std::max(rowsBeyond, static_cast<uint32_t>(std::count(beyondInked.begin(), beyondInked.end(), 1)));
    }
    bandComplained = runState.rowComplained;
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
    runState.probing = true;  // its words are not this page's rows'
    TIFFReadScanline(input, band.data(), bandFirst, 0);
    runState.probing = false;
    runState.rowComplained = false;
    salvaged = bandFirst;
    bandFailed = false;
  }

  // Deflate strips whose data does not end as a zlib stream must: libtiff
  // stops inflating once their rows are filled, so damage near their end (a
  // flipped bit in the last codes, or in the checksum) would go unseen.
  // True when one of the band's is damaged. (A tile, or a small strip,
  // libtiff inflates whole, and fails it when it does not end so: those are
  // not checked again, but for the last strip.) The page's last strips
  // (one a plane) may hold rows past the page: those that hold something
  // are counted. Rows are read in order, so each band is checked once, and
  // not at all when reading stops short of it.
  bool checkDeflate(uint32_t bandIndex) {
    const uint32_t bands = (length - 1) / bandRows + 1;
    bool bad = false;
    SurplusRows none{width, rowBytes, 0, {}, 0, InkTest{surplusHoldsInk, &judge}};
    const uint64_t firstRow = uint64_t{bandIndex} * rowsPerStrip;
    for (uint16_t p = 0; p < planes; ++p) {
      SurplusRows surplus = none;
      const DeflateCheck check = checkStripStream(input, compression, uint32_t{p} * bands + bandIndex, firstRow,
                                                  rowsPerStrip, length, rowBytes, decodingLeft(), &surplus);
      bad = bad || check.damaged;
      beyondUnchecked = beyondUnchecked || check.unchecked;
      rowsBeyond = std::max(rowsBeyond, surplus.inked);
    }
    return bad;
  }

  // True when strip or tile `strile`, decoded whole by libtiff into
  // `decoded` (`bytes` of rows of `stripRowBytes`), is as its stream holds
  // it to its end. libtiff took it as whole once its rows were filled
  // (libdeflate's "insufficient space" is taken as success: a stream that
  // runs on past them, as a flipped bit makes it, has its checksum never
  // read), so that is seen here. A Deflate stream's last four bytes are the
  // Adler-32 of all it inflates to: what libtiff decoded matching them is a
  // sound stream, at the cost of a pass over the bytes; anything else (the
  // stream followed by padding, say) is decoded once more to its end.
  bool strileSound(uint32_t strile, const uint8_t* decoded, uint64_t bytes, uint64_t stripRowBytes) {
    if ((compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) &&
        checksumMatches(strile, decoded, bytes, stripRowBytes)) {
      return true;
    }
    SurplusRows none{width, stripRowBytes, 0, {}, 0, InkTest{surplusHoldsInk, &judge}};
    return !checkStreamStrip(input, compression, strile, bytes, 0, 0, &none).damaged;
  }

  // Whether the Adler-32 at the end of strile's data is that of `decoded`
  // as inflated: before libtiff undid a horizontal predictor, or put 16-bit
  // samples in the machine's byte order. False when it cannot tell.
  bool checksumMatches(uint32_t strile, const uint8_t* decoded, uint64_t bytes, uint64_t stripRowBytes) {
    const uint64_t fileBytes = TIFFGetSizeProc(input)(TIFFClientdata(input));
    const uint64_t offset = TIFFGetStrileOffset(input, strile);
    const uint64_t stored = TIFFGetStrileByteCount(input, strile);
    // A zlib stream is at least its 2 bytes of header, a block and 4 of checksum.
    if (stored < 7 || offset > fileBytes || stored > fileBytes - offset) return false;
    uint8_t tail[4];
    const thandle_t handle = TIFFClientdata(input);
    const uint64_t at = offset + stored - 4;
    if (TIFFGetSeekProc(input)(handle, at, SEEK_SET) != at || TIFFGetReadProc(input)(handle, tail, 4) != 4) {
      return false;
    }
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(input, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(tail, 4);
    const uint32_t expected = uint32_t{tail[0]} << 24 | uint32_t{tail[1]} << 16 | uint32_t{tail[2]} << 8 | tail[3];
    uint16_t predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(input, TIFFTAG_PREDICTOR, &predictor);
    const bool swapped = form.bits == 16 && TIFFIsByteSwapped(input) != 0;
    if (predictor != PREDICTOR_NONE && (predictor != PREDICTOR_HORIZONTAL || (form.bits != 8 && form.bits != 16))) {
      return false;
    }
    // libdeflate's Adler-32, many bytes at a time, costs a tenth of zlib's.
    uint32_t sum = 1;
    if (predictor == PREDICTOR_NONE && !swapped) {
      return libdeflate_adler32(sum, decoded, static_cast<size_t>(bytes)) == expected;
    }
    if (stripRowBytes == 0 || bytes % stripRowBytes != 0) return false;
    if (asStored.size() < stripRowBytes) return false;
    // The predictor works sample by sample, a pixel's samples apart when
    // they are side by side.
    const uint32_t stride = planes > 1 ? 1 : form.samples;
    for (uint64_t r = 0; r < bytes / stripRowBytes; ++r) {
      const uint8_t* row = decoded + r * stripRowBytes;
      uint8_t* out = asStored.data();
      if (form.bits == 8) {
        const uint64_t first = std::min<uint64_t>(stride, stripRowBytes);
        std::memcpy(out, row, static_cast<size_t>(first));
        if (stripRowBytes > first) differences(row + stride, row, stripRowBytes - stride, out + stride);
      } else {
        const uint64_t samples = stripRowBytes / 2;
        for (uint64_t i = 0; i < samples; ++i) {
          uint16_t v = 0;
          uint16_t before = 0;
          std::memcpy(&v, row + 2 * i, 2);
          if (i >= stride && predictor != PREDICTOR_NONE) std::memcpy(&before, row + 2 * (i - stride), 2);
          uint16_t d = static_cast<uint16_t>(v - before);
          if (swapped) d = static_cast<uint16_t>(d << 8 | d >> 8);
          std::memcpy(out + 2 * i, &d, 2);
        }
      }
      sum = libdeflate_adler32(sum, out, static_cast<size_t>(stripRowBytes));
    }
    return sum == expected;
  }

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
    bool complained = false;   // libtiff said something while it decoded the row
    bool salvagedRow = false;  // of a strip that failed whole
    bool streamBad = false;    // of a strip or tile decoded whole whose stream did not end as it must
    // Strips decoded whole have their rows by scanline in two cases: a
    // strip that failed whole, and the page's last, whose data may go on
    // past the page (read on from where the codec stands once every row is).
    const uint32_t first = row / bandRows * bandRows;
    const bool lastStrip = wholeStrips && uint64_t{first} + bandRows >= length;
    bool byScanline = !banded || lastStrip || (salvaged != UINT32_MAX && first == salvaged);
    if (!byScanline && first != bandFirst) {
      loadBand(row);
      byScanline = first == salvaged;  // it failed whole
    }
    lastByScanline = byScanline;
    if (byScanline) {
      runState.rowComplained = false;
      runState.decoding = true;
      bool ok = true;
      uint8_t* dst = band.data();
      if (banded) {
        bandFirst = first;
        dst += uint64_t{row - first} * rowBytes;
      }
      for (uint16_t p = 0; p < planes && ok; ++p) ok = TIFFReadScanline(input, dst + p * rowBytes, row, p) >= 0;
      runState.decoding = false;
      if (!ok) return fail(blockEnd);
      complained = runState.rowComplained;
      salvagedRow = first == salvaged;
    } else {
      if (bandFailed) return fail(blockEnd);
      complained = bandComplained;
      streamBad = bandStreamBad;
    }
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
      checkedBandBad = wholeStrips && !last ? false : checkDeflate(checkedBand);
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
    if (complained || salvagedRow || streamBad || jpegDamaged || (deflate && checkedBandBad)) {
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
// at once (reader->held); allocates nothing. Returns "" or why the page is
// refused.
std::string startReader(TIFF* input, const PageGeometry& g, uint16_t compression, const SampleForm& form,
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
    return "unexpected row size for a " + std::to_string(g.width) + "-pixel row";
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
      return "tiles of " + sizeText(reader->tileWidth, tileLength) + " cannot be read";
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
  reader->held = held + reader->largestStored;
  reader->compression = compression;
  reader->deflate = !reader->tiled && streamIsChecked(compression);
  reader->rowsPerStrip = rowsPerStripOf(input);
  return "";
}

// Allocates what startReader sized. False when memory is short.
bool allocateReader(GreyRowReader* reader) {
  reader->judge.form = reader->form;
  reader->judge.width = reader->width;
  if (!reader->band.assign(reader->planes * reader->rowBytes * (reader->banded ? reader->bandRows : 1), 0) ||
      (reader->tiled && !reader->tile.assign(reader->tileBytes, 0)) || !reader->grey.assign(reader->width, 0) ||
      !reader->standIn.assign(reader->width, 255) || !reader->judge.grey.assign(reader->width, 0) ||
      !reader->asStored.assign(std::max(reader->rowBytes, reader->tileRowBytes), 0)) {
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

std::string bitsText(TIFF* input) {
  uint16_t bits = 1;
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samples);
  return "BitsPerSample " + std::to_string(bits) + ", SamplesPerPixel " + std::to_string(samples);
}

}  // namespace

bool isGreyPage(uint16_t bitsPerSample, uint16_t samplesPerPixel, bool tiled) {
  return tiled || bitsPerSample != 1 || samplesPerPixel != 1;
}

TiffBuffer readGreyPage(TIFF* input, const PageGeometry& g, uint16_t compression, const DirectoryCheck& directory,
                        const PagePlan& plan, bool fit, GreyTreatment treatment, PagePlan* built,
                        GreyOutcome* outcome, std::string* why) {
  *built = plan;
  SampleForm form;
  *why = readForm(input, compression, &form, &outcome->form);
  if (!why->empty()) {
    *why += " cannot be converted";
    return nullptr;
  }
  const bool tiled = TIFFIsTiled(input) != 0;
  if (tiled) outcome->form += ", tiled";
  GreyRowReader reader;
  *why = startReader(input, g, compression, form, &reader);
  if (!why->empty()) return nullptr;

  // Sizes, before anything is allocated or decoded. The stored page is
  // followed as its 1-bit twin as long as that twin could be converted.
  const bool grey = fit;
  GreyPageSizes sizes;
  *why = sizeGreyPage(g, plan, grey, &sizes);
  if (!why->empty()) return nullptr;
  const GreyHolding holding = holdGreyPage(sizes, grey, reader.held);
  const std::string size =
      sizeText(g.width, g.rows) + (plan.fit ? ", fitted " + sizeText(plan.outWidth, plan.outRows) : "");
  *why = greyHeldRefusal(holding, grey, reader.held, size);
  if (!why->empty()) return nullptr;
  // A page's strip or row of tiles may take what its other buffers leave of
  // kMaxHeldBytes, and always a few megabytes: a page whose buffers alone
  // pass the bound (a poster-size two-level page kept as its twin) is still
  // read in ordinary strips.
  if (holding.held > kMaxHeldBytes && reader.held > kMinReadingBytes) {
    const std::string what = reader.tiled        ? "a row of its tiles"
                             : reader.planes > 1 ? "a strip of each of its " + std::to_string(reader.planes) + " planes"
                                                 : "a strip of it";
    *why = what + " would hold " +
           std::to_string(holding.held) + " bytes at once with the page (" + std::to_string(reader.largestStored) +
           " of them " + (reader.tiled ? "its largest tile" : "its largest strip") + " as stored), more than the " +
           std::to_string(kMaxHeldBytes >> 20) + " MiB a page may";
    return nullptr;
  }
  // What the page costs the run: decoding its rows, making each of its
  // pixels grey, and in grey scaling, binarising and placing the grey fax
  // page. They are done together, a row at a time, so whichever is most
  // stands for all. What it holds is held to what its own data can decode
  // to, as a bilevel page's is.
  const uint64_t decoded = reader.rowBytes * reader.planes * g.rows;
  reader.bitsOnly = form.colour == SampleColour::Grey && form.bits == 1 && form.samples == 1 && holding.keepTwin;
  const uint64_t work =
      reader.bitsOnly ? decoded : std::max({decoded, uint64_t{g.width} * g.rows, kGreyPixelWork * sizes.mainGrey});
  const std::string overBudget = chargeDecodedBytes(input, compression, work, size, 0, holding.held);
  if (!overBudget.empty()) {
    *why = overBudget;
    return nullptr;
  }
  // A 1-bit page is two-level whatever it holds: too large for its twin,
  // it is refused before anything is decoded.
  const bool oneBit = form.bits == 1 && form.samples == 1;
  if (grey && !holding.keepTwin && oneBit) {
    *why = twinTooLarge(g, sizes);
    return nullptr;
  }

  runState.jpegMemoryNeeded = 0;
  if (!allocateReader(&reader)) {
    *why = "not enough memory for a " + sizeText(g.width, g.rows) + " page";
    return nullptr;
  }
  if (reader.bitsOnly) std::memset(reader.standIn.data(), 0, static_cast<size_t>(reader.rowBytes));  // white
  GreyPageBuilder builder;
  *why = builder.start(g, plan, sizes, grey, treatment, holding.keepTwin, oneBit, reader.bitsOnly);
  if (!why->empty()) return nullptr;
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
  outcome->rowsLost = reader.lost;
  outcome->rowsDamaged = reader.damaged;
  outcome->rowsBeyond = reader.rowsBeyond;
  outcome->rowsInkedRight = reader.rowsRight;
  outcome->beyondUnchecked = reader.beyondUnchecked;
  // A JPEG strip libtiff would not decode for libjpeg's memory costs the
  // page: refused, in the tool's words, whatever rows other strips gave.
  if (runState.jpegMemoryNeeded != 0) {
    *why = "its JPEG data would need at least " + std::to_string(runState.jpegMemoryNeeded) +
           " bytes of libjpeg's own memory to decode (progressive or in several scans, held whole), more than the " +
           std::to_string(runState.jpegMemoryLimit) + " a page may";
    runState.jpegMemoryNeeded = 0;
    return nullptr;
  }
  if (!reader.anyClean) {
    *why = "no row could be decoded";
    return nullptr;
  }
  TiffBuffer page = builder.finish(plan, built, outcome, why);
  if (!page && why->empty()) *why = "not a bilevel page (" + bitsText(input) + ")";
  // A page of one value throughout that came out white (a blank page, a
  // separator, the back of a sheet) passed the scaler and the binariser at
  // a fraction of a dense page's cost: its grey work is charged as that,
  // the rest given back, so that a scanned document's blank pages are not
  // refused by the budget its written pages leave. The full charge was
  // there to spend; a flat tint, halftoned, keeps it.
  if (page && !reader.bitsOnly && !outcome->twoLevel && builder.uniform()) {
    const uint64_t bytes = uint64_t{built->outRows} * packedStride(built->outWidth);
    if (std::all_of(page.get(), page.get() + bytes, [](uint8_t b) { return b == 0; })) {
      const uint64_t blank =
          std::max({decoded, uint64_t{g.width} * g.rows, sizes.mainGrey / kBlankGreyPixelsPerByte});
      if (work > blank) returnDecoding(work - blank);
    }
  }
  return page;
}
