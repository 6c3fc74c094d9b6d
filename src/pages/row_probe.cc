// Rows the page's data holds after its last declared row. A page whose
// ImageLength was lowered (by a careless editor, or on purpose) still holds
// the rows cut off, and libtiff stops at the length it is told: they would
// be lost without a word. Rows of white there are padding (writers fill a
// last strip to a full RowsPerStrip), and no loss.
//
// The codec is not run over the page a second time: once the declared rows
// are read, raising ImageLength (and, past the strip's declared rows,
// RowsPerStrip) on the read handle lets it go on from where it stopped.
// Every codec libtiff has here complains at the first row past its data. An
// uncompressed strip needs no decoding: its surplus is in its byte count.
#include "pages/page_checks.h"

#include <algorithm>
#include <vector>

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "finefax.h"

namespace {

// True when `row` holds a black pixel; `white` is the page's white byte;
// bits past `width` are padding. `reversed`: the row is in the file's bit
// order with its first pixel in the lowest bit.
bool hasInk(const uint8_t* row, uint64_t bytes, uint32_t width, uint8_t white, bool reversed) {
  const uint64_t whole = width / 8;
  for (uint64_t i = 0; i < whole; ++i) {
    if (row[i] != white) return true;
  }
  if (whole == bytes) return false;
  const unsigned used = width % 8;
  const uint8_t mask = static_cast<uint8_t>(reversed ? 0xff >> (8 - used) : 0xff << (8 - used));
  return ((row[whole] ^ white) & mask) != 0;
}

// An uncompressed strip holds rows past the page when its byte count says
// so; they are read raw, a block at a time, never as one huge strip.
RowsBeyond probeRawRows(TIFF* input, const DirectoryCheck& check, uint32_t width, uint32_t length,
                        uint64_t bytesPerRow, uint8_t white, const InkTest& holdsInk) {
  RowsBeyond found;
  if (!check.lastStripKnown) return found;
  const uint64_t size = TIFFGetSizeProc(input)(TIFFClientdata(input));
  const uint64_t declared = length - (uint64_t{length} - 1) / check.rowsPerStrip * check.rowsPerStrip;
  const uint64_t offset = check.lastStripOffset;
  const uint64_t bytes = offset >= size ? 0 : std::min(check.lastStripBytes, size - offset);
  const uint64_t rows = bytes / bytesPerRow;  // a row cut short is no row
  if (rows <= declared) return found;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(input, TIFFTAG_FILLORDER, &fillOrder);
  const uint64_t blockRows = std::max<uint64_t>(1, (64 * 1024) / bytesPerRow);
  std::vector<uint8_t> block(static_cast<size_t>(blockRows * bytesPerRow));
  const thandle_t handle = TIFFClientdata(input);
  for (uint64_t row = declared; row < rows;) {
    const uint64_t n = std::min(blockRows, rows - row);
    const uint64_t at = offset + row * bytesPerRow;
    const tmsize_t want = static_cast<tmsize_t>(n * bytesPerRow);
    if (TIFFGetSeekProc(input)(handle, at, SEEK_SET) != at ||
        TIFFGetReadProc(input)(handle, block.data(), want) != want) {
      break;
    }
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* rowBytes = block.data() + i * bytesPerRow;
      const bool ink = holdsInk.test != nullptr
                           ? holdsInk.test(rowBytes, holdsInk.context)
                           : hasInk(rowBytes, bytesPerRow, width, white, fillOrder == FILLORDER_LSB2MSB);
      ++(ink ? found.inked : found.white);
    }
    row += n;
  }
  return found;
}

}  // namespace

bool rowHasInk(const uint8_t* row, uint64_t bytes, uint32_t width, uint8_t white) {
  return hasInk(row, bytes, width, white, false);
}

void feedSurplus(SurplusRows* surplus, const uint8_t* bytes, uint64_t n) {
  for (uint64_t used = 0; used < n;) {
    const uint64_t take = std::min<uint64_t>(n - used, surplus->bytesPerRow - surplus->row.size());
    surplus->row.insert(surplus->row.end(), bytes + used, bytes + used + take);
    used += take;
    if (surplus->row.size() < surplus->bytesPerRow) break;
    const bool ink = surplus->holdsInk.test != nullptr
                         ? surplus->holdsInk.test(surplus->row.data(), surplus->holdsInk.context)
                         : rowHasInk(surplus->row.data(), surplus->bytesPerRow, surplus->width, surplus->white);
    if (ink) ++surplus->inked;
    surplus->row.clear();
  }
}

namespace {

// One strip's compressed stream inflated (or decompressed) a piece at a
// time by the codec's own library, apart from libtiff's decoder, so that
// its end is seen: libtiff stops once the rows it was asked for are filled.
// step() takes what is left of `in`, fills what it can of `out`, and says
// whether the stream ended, needs more, or is damaged.
enum class StreamStep { More, End, Damaged };

class StreamDecoder {
 public:
  explicit StreamDecoder(uint16_t compression) : compression_(compression) {}
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;
  ~StreamDecoder() {
    if (zlibOpen_) inflateEnd(&z_);
    if (zstd_ != nullptr) ZSTD_freeDStream(zstd_);
    if (lzmaOpen_) lzma_end(&lzma_);
  }

  bool start() {
    switch (compression_) {
      case COMPRESSION_ADOBE_DEFLATE:
      case COMPRESSION_DEFLATE:
        zlibOpen_ = inflateInit(&z_) == Z_OK;
        return zlibOpen_;
      case COMPRESSION_ZSTD:
        zstd_ = ZSTD_createDStream();
        return zstd_ != nullptr && !ZSTD_isError(ZSTD_initDStream(zstd_));
      case COMPRESSION_LZMA:
        // No memory limit of its own, as libtiff's decoder of the same
        // strip has none.
        lzmaOpen_ = lzma_stream_decoder(&lzma_, UINT64_MAX, 0) == LZMA_OK;
        return lzmaOpen_;
      default:
        return false;
    }
  }

  // *used and *made: bytes of `in` taken and of `out` filled.
  StreamStep step(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes, size_t* used, size_t* made) {
    switch (compression_) {
      case COMPRESSION_ZSTD: {
        ZSTD_inBuffer input{in, inBytes, 0};
        ZSTD_outBuffer output{out, outBytes, 0};
        // 0 once the frame is complete (its checksum, where it has one,
        // checked) and flushed.
        const size_t left = ZSTD_decompressStream(zstd_, &output, &input);
        *used = input.pos;
        *made = output.pos;
        if (ZSTD_isError(left)) return StreamStep::Damaged;
        return left == 0 ? StreamStep::End : StreamStep::More;
      }
      case COMPRESSION_LZMA: {
        lzma_.next_in = in;
        lzma_.avail_in = inBytes;
        lzma_.next_out = out;
        lzma_.avail_out = outBytes;
        const lzma_ret status = lzma_code(&lzma_, LZMA_RUN);
        *used = inBytes - lzma_.avail_in;
        *made = outBytes - lzma_.avail_out;
        if (status == LZMA_STREAM_END) return StreamStep::End;
        return status == LZMA_OK || status == LZMA_BUF_ERROR ? StreamStep::More : StreamStep::Damaged;
      }
      default: {
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(inBytes);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(outBytes);
        const int status = inflate(&z_, Z_NO_FLUSH);
        *used = inBytes - z_.avail_in;
        *made = outBytes - z_.avail_out;
        if (status == Z_STREAM_END) return StreamStep::End;
        return status == Z_OK || status == Z_BUF_ERROR ? StreamStep::More : StreamStep::Damaged;
      }
    }
  }

 private:
  uint16_t compression_;
  z_stream z_{};
  bool zlibOpen_ = false;
  ZSTD_DStream* zstd_ = nullptr;
  lzma_stream lzma_ = LZMA_STREAM_INIT;
  bool lzmaOpen_ = false;
};

}  // namespace

bool streamIsChecked(uint16_t compression) {
  return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
         compression == COMPRESSION_ZSTD || compression == COMPRESSION_LZMA;
}

DeflateCheck checkStreamStrip(TIFF* input, uint16_t compression, uint32_t strip, uint64_t expected,
                              uint64_t fullPadding, uint64_t padding, SurplusRows* surplus) {
  DeflateCheck found;
  padding = std::min(padding, fullPadding);
  // Every codec here stores incompressible data with a few bytes of framing
  // a block: zlib's stored blocks take 5 bytes per 64 KiB and 6 of header
  // and checksum, ZSTD's raw blocks 3 per 128 KiB and at most 18 of frame,
  // xz's LZMA2 3 per 64 KiB and its headers, index and footer. More data than
  // that is no strip of this size, and is not read. What is read is what the
  // file holds.
  const uint64_t fileBytes = TIFFGetSizeProc(input)(TIFFClientdata(input));
  const uint64_t rawBytes = TIFFGetStrileByteCount(input, strip);
  const uint64_t offset = TIFFGetStrileOffset(input, strip);
  const uint64_t most = expected + padding;
  const uint64_t fullMost = expected + fullPadding;
  const uint64_t framing = compression == COMPRESSION_LZMA ? 256 : 64;
  if (rawBytes == 0 || rawBytes > fullMost + fullMost / 8192 + framing || offset > fileBytes ||
      rawBytes > fileBytes - offset) {
    found.damaged = true;
    return found;
  }
  // libtiff reverses the bits of a FillOrder 2 strip before decoding it.
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(input, TIFFTAG_FILLORDER, &fillOrder);
  const thandle_t handle = TIFFClientdata(input);
  constexpr uint64_t kPiece = 64 * 1024;
  std::vector<uint8_t> in(kPiece);
  std::vector<uint8_t> out(kPiece);
  StreamDecoder decoder(compression);
  if (!decoder.start()) {
    found.damaged = true;
    return found;
  }
  uint64_t left = rawBytes;  // still to be read from the file
  size_t inAt = 0;
  size_t inHeld = 0;
  uint64_t produced = 0;
  StreamStep status = StreamStep::More;
  bool cutShort = false;
  SurplusRows past = *surplus;
  while (status == StreamStep::More && produced <= most) {
    if (inAt == inHeld && left > 0) {
      const uint64_t n = std::min(left, kPiece);
      const uint64_t at = offset + rawBytes - left;
      if (TIFFGetSeekProc(input)(handle, at, SEEK_SET) != at ||
          TIFFGetReadProc(input)(handle, in.data(), static_cast<tmsize_t>(n)) != static_cast<tmsize_t>(n)) {
        cutShort = true;
        break;
      }
      if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(in.data(), static_cast<tmsize_t>(n));
      inAt = 0;
      inHeld = static_cast<size_t>(n);
      left -= n;
    }
    size_t used = 0;
    size_t got = 0;
    status = decoder.step(in.data() + inAt, inHeld - inAt, out.data(), out.size(), &used, &got);
    inAt += used;
    const uint64_t from = std::max(produced, expected);
    produced += got;
    const uint64_t to = std::min(produced, most);
    if (to > from) feedSurplus(&past, out.data() + (from - (produced - got)), to - from);
    // Out of data with the stream not ended, and nothing more to come out
    // of what the decoder holds: cut short.
    if (status == StreamStep::More && inAt == inHeld && left == 0 && got < out.size()) {
      cutShort = true;
      break;
    }
  }
  // Cut short by the budget, not by the data: neither damaged nor read.
  const bool budgetEnded = status == StreamStep::More && !cutShort && produced > most && padding < fullPadding;
  found.unchecked = budgetEnded;
  found.damaged = !budgetEnded && (status != StreamStep::End || produced < expected || produced > most ||
                                   (produced - expected) % surplus->bytesPerRow != 0);
  if (produced > expected) chargeProbe(produced - expected);
  if (!found.damaged) surplus->inked = past.inked;
  return found;
}

DeflateCheck checkStripStream(TIFF* input, uint16_t compression, uint32_t strip, uint64_t firstRow,
                              uint32_t rowsPerStrip, uint32_t length, uint64_t rowBytes, uint64_t padding,
                              SurplusRows* surplus) {
  const uint64_t expected = std::min<uint64_t>(rowsPerStrip, length - firstRow) * rowBytes;
  const uint64_t fullPadding = firstRow + rowsPerStrip > length ? (firstRow + rowsPerStrip - length) * rowBytes : 0;
  return checkStreamStrip(input, compression, strip, expected, fullPadding, padding, surplus);
}

RowsBeyond probeRowsBeyond(TIFF* input, const DirectoryCheck& check, uint32_t length, uint64_t bytesPerRow,
                           bool invert, const InkTest& holdsInk) {
  uint32_t width = 0;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetFieldDefaulted(input, TIFFTAG_COMPRESSION, &compression);
  const uint8_t white = invert ? 0xff : 0x00;
  if (compression == COMPRESSION_NONE) return probeRawRows(input, check, width, length, bytesPerRow, white, holdsInk);
  // libtiff may inflate a Deflate strip whole into its last row; the check
  // of each strip's stream to its end has counted what lies past the page.
  if (streamIsChecked(compression)) return {};

  RowsBeyond found;
  const uint32_t rowsPerStrip = rowsPerStripOf(input);
  const uint32_t strip = (length - 1) / rowsPerStrip;
  const uint64_t stripEnd = (uint64_t{strip} + 1) * rowsPerStrip;
  // Rows past the page cost decoding as any row does: the run's budget pays.
  const uint64_t most = std::min<uint64_t>(decodingLeft() / bytesPerRow, UINT32_MAX - 1 - uint64_t{length});
  // The budget ends first unless the data does: the reader is told.
  found.unchecked = true;
  if (most == 0) return found;
  TiffBuffer row(static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytesPerRow))));
  if (!row) return found;
  TIFFSetField(input, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(length + most));
  uint32_t currentRows = rowsPerStrip;
  {
    LibraryWatch watch(LibraryWatch::Kind::Probing);
    for (uint64_t k = 0; k < most; ++k) {
      const uint32_t r = static_cast<uint32_t>(length + k);
      // Past the strip's declared rows, the row must still fall in the strip:
      // r / rows == strip. For a first strip any large count does; for a later
      // one, r / strip when it works out.
      uint32_t rows = rowsPerStrip;
      if (r >= stripEnd) {
        rows = strip == 0 ? UINT32_MAX : r / strip;
        if (r / rows != strip) {
          // No RowsPerStrip puts this row in the page's last strip (a page
          // that fills its last strip, in more strips than a strip has rows):
          // libtiff cannot be asked for it, and the probe ends here. Not the
          // budget's doing: nothing is said of it.
          found.unchecked = false;
          break;
        }
      }
      if (rows != currentRows) {
        TIFFSetField(input, TIFFTAG_ROWSPERSTRIP, rows);
        currentRows = rows;
      }
      watch.restart();
      const int status = TIFFReadScanline(input, row.get(), r, 0);
      chargeProbe(bytesPerRow);
      if (status < 0 || watch.complained()) {
        found.unchecked = false;
        break;
      }
      const bool ink = holdsInk.test != nullptr ? holdsInk.test(row.get(), holdsInk.context)
                                                : hasInk(row.get(), bytesPerRow, width, white, false);
      ++(ink ? found.inked : found.white);
    }
  }
  TIFFSetField(input, TIFFTAG_IMAGELENGTH, length);
  TIFFSetField(input, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  return found;
}
