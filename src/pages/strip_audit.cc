// The strip audit (strip_audit.h): a page's strips and tiles checked for
// damage libtiff does not see, and what lies past the page's last row judged.
#include "pages/strip_audit.h"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>

#include "image/grey_rows.h"

namespace {

// out[i] = at[i] - before[i]: a row's bytes as a horizontal predictor
// stored them. Over pointers that alias nothing, in blocks of a fixed
// length, so that the compiler subtracts a block at a time.
void differences(const uint8_t* __restrict at, const uint8_t* __restrict before, uint64_t n,
                 uint8_t* __restrict out) {
  // With n = 70, two blocks cover bytes 0 to 63 and the loop after them the last six. Differences
  // wrap modulo 256: 3 - 250 is stored as 9.
  constexpr uint64_t kBlock = 32;
  uint64_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (uint64_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<uint8_t>(at[i + k] - before[i + k]);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(at[i] - before[i]);
}

}  // namespace

// Cheap byte tests settle planar and zero rows; the rest are turned to grey, so judge->grey is
// overwritten by the call.
bool surplusHoldsInk(const uint8_t* row, void* context) {
  SurplusJudge* judge = static_cast<SurplusJudge*>(context);
  // One row's bits rounded up to bytes: 5 pixels of one 4-bit sample are 20 bits, so 3 bytes. A
  // planar row carries one sample a pixel.
  const uint64_t bytes = (uint64_t{judge->width} * (judge->form.planar ? 1 : judge->form.samples) *
                              judge->form.bits + 7) / 8;
  const bool uniform = std::all_of(row, row + bytes, [&](uint8_t b) { return b == row[0]; });
  // Zero rows must leave here: where zero means black, greyRow would turn the fill into ink.
  if (judge->form.planar || (uniform && row[0] == 0)) return !uniform;
  const uint8_t* planes[] = {row};
  greyRow(judge->form, planes, judge->width, judge->grey.data());
  // The buffer may be longer than the row, so the test stops at width. Even 254 counts as ink.
  return std::any_of(judge->grey.begin(), judge->grey.begin() + judge->width, [](uint8_t v) { return v != 255; });
}

BandStreams StrileAudit::checkBand(uint32_t bandIndex, uint32_t bandRows, uint32_t rowsPerStrip, uint32_t length,
                                   uint64_t rowBytes) {
  // Needs length and bandRows of at least 1. A plane's strips follow all those of the plane
  // before: 1000 rows in bands of 400 make 3 bands, so band 1 of plane 2 is strip 2 * 3 + 1 = 7.
  const uint32_t bands = (length - 1) / bandRows + 1;
  BandStreams found;
  SurplusRows none{width, rowBytes, 0, {}, 0, InkTest{surplusHoldsInk, judge}};
  const uint64_t firstRow = uint64_t{bandIndex} * rowsPerStrip;
  for (uint16_t p = 0; p < planes; ++p) {
    // Each plane starts from a fresh copy, so one plane's count does not run into the next.
    SurplusRows surplus = none;
    const DeflateCheck check = checkStripStream(input, compression, uint32_t{p} * bands + bandIndex, firstRow,
                                                rowsPerStrip, length, rowBytes, decodingLeft(), &surplus);
    found.damaged = found.damaged || check.damaged;
    found.unchecked = found.unchecked || check.unchecked;
    // The planes hold the same rows, so counts of 3, 5 and 0 mean 5 inked rows, not 8.
    found.inked = std::max(found.inked, surplus.inked);
  }
  return found;
}

bool StrileAudit::strileSound(uint32_t strile, const uint8_t* decoded, uint64_t bytes, uint64_t stripRowBytes) {
  // A false answer here proves no damage; it only sends the strip on to the full decode below.
  if ((compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) &&
      checksumMatches(strile, decoded, bytes, stripRowBytes)) {
    return true;
  }
  SurplusRows none{width, stripRowBytes, 0, {}, 0, InkTest{surplusHoldsInk, judge}};
  return !checkStreamStrip(input, compression, strile, bytes, 0, 0, &none).damaged;
}

bool StrileAudit::checksumMatches(uint32_t strile, const uint8_t* decoded, uint64_t bytes, uint64_t stripRowBytes) {
  // The offset is tested before it is subtracted from the file size, so neither that subtraction
  // nor a sum of offset and count can wrap.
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
  // The tail was read straight from the file, so its bits must be put in order here, as libtiff
  // does for the data it decodes.
  if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(tail, 4);
  const uint32_t expected = uint32_t{tail[0]} << 24 | uint32_t{tail[1]} << 16 | uint32_t{tail[2]} << 8 | tail[3];
  uint16_t predictor = PREDICTOR_NONE;
  TIFFGetFieldDefaulted(input, TIFFTAG_PREDICTOR, &predictor);
  const bool swapped = form.bits == 16 && TIFFIsByteSwapped(input) != 0;
  // Other predictors and sample sizes are not rebuilt here, so they fall to the full decode.
  if (predictor != PREDICTOR_NONE && (predictor != PREDICTOR_HORIZONTAL || (form.bits != 8 && form.bits != 16))) {
    return false;
  }
  // libdeflate's Adler-32, many bytes at a time, costs a tenth of zlib's.
  uint32_t sum = 1;
  // With no predictor and no swap, the decoded bytes are already what the stream inflated to.
  if (predictor == PREDICTOR_NONE && !swapped) {
    return libdeflate_adler32(sum, decoded, static_cast<size_t>(bytes)) == expected;
  }
  if (stripRowBytes == 0 || bytes % stripRowBytes != 0) return false;
  if (asStored.size() < stripRowBytes) return false;
  // The predictor works sample by sample, a pixel's samples apart when
  // they are side by side.
  const uint32_t stride = planes > 1 ? 1 : form.samples;
  // The predictor starts afresh on each row. Feeding each row's sum into the next gives the
  // Adler-32 of the whole strip, and `decoded` stays unchanged.
  for (uint64_t r = 0; r < bytes / stripRowBytes; ++r) {
    const uint8_t* row = decoded + r * stripRowBytes;
    uint8_t* out = asStored.data();
    if (form.bits == 8) {
      const uint64_t first = std::min<uint64_t>(stride, stripRowBytes);
      std::memcpy(out, row, static_cast<size_t>(first));
      // The first pixel is stored as it is. RGB pixels 10,20,30 and 13,19,30 become
      // 10,20,30,3,255,0; both operands come from the decoded row, not from `out`.
      if (stripRowBytes > first) differences(row + stride, row, stripRowBytes - stride, out + stride);
    } else {
      const uint64_t samples = stripRowBytes / 2;
      for (uint64_t i = 0; i < samples; ++i) {
        uint16_t v = 0;
        uint16_t before = 0;
        std::memcpy(&v, row + 2 * i, 2);
        // `before` stays 0 for the first pixel, and throughout when only the byte order has to be
        // restored.
        if (i >= stride && predictor != PREDICTOR_NONE) std::memcpy(&before, row + 2 * (i - stride), 2);
        uint16_t d = static_cast<uint16_t>(v - before);
        // Subtraction needs machine order, so the swap comes last: 0x0300 - 0x0100 = 0x0200 goes
        // out as 0x0002.
        if (swapped) d = static_cast<uint16_t>(d << 8 | d >> 8);
        std::memcpy(out + 2 * i, &d, 2);
      }
    }
    sum = libdeflate_adler32(sum, out, static_cast<size_t>(stripRowBytes));
  }
  return sum == expected;
}

Refusal checkJbigHeader(TIFF* input, uint32_t strip, uint64_t rows, uint64_t* jbigRowsOut) {
  uint8_t header[20] = {};
  if (TIFFReadRawStrip(input, strip, header, sizeof header) != static_cast<tmsize_t>(sizeof header)) {
    return Refusal(Refusal::Kind::Undecodable,
                   "strip " + std::to_string(strip + 1) + " is too short for JBIG data; its rows are lost");
  }
  // libtiff's JBIG codec reverses the strip's bits when the page's
  // FillOrder is the reading handle's own (1), and its encoder writes them
  // so: the stream's bytes stand reversed under FillOrder 1, as they are
  // under 2.
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(input, TIFFTAG_FILLORDER, &fillOrder);
  if (fillOrder == FILLORDER_MSB2LSB) TIFFReverseBits(header, sizeof header);
  // JBIG header numbers are big-endian: bytes 00 00 06 C0 at 4 give a width of 1728.
  auto be32 = [&](int at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 | uint32_t{header[at + 2]} << 8 |
           uint32_t{header[at + 3]};
  };
  uint32_t width = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  const uint32_t jbigWidth = be32(4);
  const uint32_t jbigRows = be32(8);
  // Only one layer, one plane and the exact width pass. Fewer rows are accepted: where the strip
  // has 100, 90 passes and 101 is refused.
  if (header[0] != 0 || header[1] != 0 || header[2] != 1 || jbigWidth != width || jbigRows > rows) {
    return Refusal(Refusal::Kind::Form, "strip " + std::to_string(strip + 1) + " holds JBIG data of " + std::to_string(jbigWidth) + "x" +
           std::to_string(jbigRows) + " pixels (" + std::to_string(header[2]) + " planes, layers " +
           std::to_string(header[0]) + " to " + std::to_string(header[1]) + ") where the page's strip is " +
           std::to_string(width) + "x" + std::to_string(rows) + "; it is not decoded, its rows are lost");
  }
  *jbigRowsOut = jbigRows;
  return Refusal();
}

bool findBadStreamStrips(TIFF* input, uint16_t compression, uint32_t rowsPerStrip, uint32_t length,
                         uint64_t bytesPerRow, uint64_t paddingBytes, SurplusRows* surplus, Buffer<uint8_t>* bad,
                         bool* unchecked) {
  bad->clear();
  if (!streamIsChecked(compression)) return true;
  const uint32_t strips = TIFFNumberOfStrips(input);
  if (!bad->assign(strips, 0)) return false;
  for (uint32_t strip = 0; strip < strips; ++strip) {
    const uint64_t firstRow = uint64_t{strip} * rowsPerStrip;
    // Strips that start past the page are not decoded and keep flag 0: with 1000 rows in strips of
    // 400, a fourth would start at 1200.
    if (firstRow >= length) break;
    const DeflateCheck check = checkStripStream(input, compression, strip, firstRow, rowsPerStrip, length,
                                                bytesPerRow, paddingBytes, surplus);
    (*bad)[strip] = check.damaged ? 1 : 0;
    // Only ever set, never cleared, so the caller must start it at false.
    if (check.unchecked) *unchecked = true;
  }
  return true;
}
