// The run's budget. A page's strips may point at the same few bytes as each
// other or as other pages' strips, so what they declare says nothing of what
// the file holds. What it holds is the union of the strip ranges, clipped to
// the file, over the whole run; and no honest coding expands a byte past a
// bound that depends only on its codec and, for the codings that spend a
// fixed few bits on a row whatever its width, on the row. Three things a run
// spends are held to those distinct bytes:
//   - bytes decoded, over the run: the distinct bytes times their bound
//     (but a least work a byte, which -f may make many fax pixels of),
//     plus a fixed allowance; a grey page's work is counted in the same
//     bytes (read_grey.cc), charged in full before it is decoded and, when
//     it proves of one value throughout and comes out white (a blank
//     page), brought down to what such a page costs once it is;
//   - bytes held at once for one page (the page as stored, its turned and
//     scaled copies, a strip decoded whole): what the page's own data can
//     decode to, plus the same allowance;
//   - bytes written, over the run: a fixed allowance plus a multiple of the
//     distinct bytes. Group 3 one-dimensional coding spends bits on every
//     run of a row, so a few kilobytes of a halftone or of 1-pixel stripes,
//     which the input's codec stores as a pattern, come out as hundreds of
//     megabytes, whatever encoder writes them.
// So a small file costs little whatever its directories declare, and an
// honest file of any resolution (a white row of Group 4 is one bit at any
// width) is not refused.
#include "pages/page_checks.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "finefax.h"
#include "image/bilevel.h"
#include "image/buffer.h"
#include "pages/grey_page.h"

namespace {

// Decoding, or holding, any run may do beyond what its data accounts for:
// a few honest pages of any codec, whatever their headers cost.
constexpr uint64_t kDecodingAllowance = uint64_t{16} << 20;

// Work one distinct byte accounts for over the run, whatever its codec
// expands it to. A byte of an uncompressed or PackBits page decodes to one
// byte, or a few, but -f may make each of its pixels many of the fax page's
// (a 100-dpi page has four grey pixels at fax resolution for each of its
// own, eight when it is also scaled to fit): twenty honest Letter pages at
// 100 dpi, 935 KB each, take 7.5 MB of work each. A file of 64 KiB gains 64
// MiB by it, a few hundredths of a second.
constexpr uint64_t kLeastWorkPerByte = 1024;

// Output any run may write beyond what its data accounts for, and what each
// distinct byte of input adds. An honest fax-like page comes out at a few
// times its Group 4 size (a white row of Group 4 is one bit, of Group 3 one
// dimension 29 at 1728 pixels, 320 at 65536); a file of 64 KiB may write
// 64 MiB.
constexpr uint64_t kWritingAllowance = uint64_t{32} << 20;
constexpr uint64_t kWrittenPerByte = 512;

// Rows one byte of a coding that spends a fraction of a bit on a typical
// row may stand for: JBIG's typical-row prediction codes a white row of any
// width in about 0.04 bits (a 65536 x 32768 white page in 195 bytes, 187
// rows a byte), LERC a constant block in a few bytes whatever its size.
// Twice that and more: such a page of 256 MiB, decoded a strip at a time,
// is held twice.
constexpr uint64_t kRowsPerByteOfPrediction = 512;

// Runs of colour any run may scale beyond what its data accounts for, and
// what each distinct byte adds. Scaling a page to fax size costs some 5 to
// 20 ns a run (a white page next to nothing), so a file's few kilobytes of
// 1-pixel stripes, 2^31 runs in 256 MiB, would take 14 s; an honest dense
// page, a halftone at 1200 dpi in LZMA, holds about 6,000 runs a byte.
constexpr uint64_t kScalingAllowance = uint64_t{64} << 20;
constexpr uint64_t kRunsPerByte = 8192;

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The most an honest coding expands one byte of data, measured with
// libtiff's encoders on white pages and worked out from the codings.
// `rowBytes`: the decoded row, for the codings whose cost is by the row (0
// when not known: their bound per byte alone applies); `group3Options`: the
// page's, for Group 3.
uint64_t expansionBound(uint16_t compression, uint64_t rowBytes, uint32_t group3Options) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    // A run of 128 equal bytes in two.
    case COMPRESSION_PACKBITS:
      return 64;
    // zlib's longest match, 258 bytes, in a bit or two: 1,032 at most; white
    // pages measure 1,023 to 1,028.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1040;
    // Codes of 9 to 12 bits, each at most one byte longer than the one
    // before, until the 4096-entry table is cleared: about 1,360; white pages
    // measure 1,064 to 1,245.
    case COMPRESSION_LZW:
      return 1536;
    // A white row of Group 4 is one V0 code (one bit) whatever its width:
    // eight rows a byte, 1.002 bits a row measured from 1728 to 65536
    // pixels. Group 3's two-dimensional rows add a 12-bit EOL and a tag bit;
    // its one-dimensional rows take an EOL and a white run of 4 bits or more
    // (two bytes a row, rounded down); Modified Huffman rows start on a byte.
    // At fax widths, 2,432 covers them all.
    case COMPRESSION_CCITTFAX4:
      return std::max<uint64_t>(2432, saturatingMul(8, rowBytes));
    case COMPRESSION_CCITTFAX3:
      return std::max<uint64_t>(2432, (group3Options & GROUP3OPT_2DENCODING) != 0 ? rowBytes * 8 / 14 : rowBytes / 2);
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
      return std::max<uint64_t>(2432, rowBytes);
    // A range coder's rep-match of 273 bytes in about a third of a bit:
    // some 7,000; white pages measure 5,700 to 6,200.
    case COMPRESSION_LZMA:
      return 16384;
    // A uniform 8x8 block in two Huffman codes of a bit each (a DC
    // difference of 0 and an end of block): 64 samples in two bits, 256 a
    // byte; a 4:2:0 colour page, 768 bytes in six blocks, 512 a byte.
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return 1024;
    case COMPRESSION_JBIG:
    case COMPRESSION_LERC:
      return std::max<uint64_t>(32768, saturatingMul(kRowsPerByteOfPrediction, rowBytes));
    // A block of 128 KiB of one byte in four (ZSTD's RLE block): 32,768;
    // white pages measure 29,600 to 31,400 (a 65536 x 32768 page of 1-pixel
    // stripes in 8,538 bytes). WebP's lossless backward references, 4,096
    // pixels of four bytes in a dozen bits or more, stay below that, and any
    // other codec is held to the same.
    default:
      return 32768;
  }
}

// What a byte of data under a codec whose expansion bound is `bound` may
// cost the run.
uint64_t workBound(uint64_t bound) { return std::max(bound, kLeastWorkPerByte); }

struct Budget {
  std::map<uint64_t, uint64_t> seen;  // file byte ranges counted, start -> end, disjoint, not touching
  uint64_t allowed = kDecodingAllowance;  // decoding the distinct bytes account for, and the allowance
  uint64_t decoded = 0;                   // charged so far
  uint64_t distinct = 0;                  // bytes in `seen`
  uint64_t written = 0;                   // output bytes charged so far
  uint64_t scaled = 0;                    // runs of colour scaled so far
};

Budget budget;

// Adds [start, end) to the ranges seen. Returns how many of its bytes are new.
uint64_t addRange(uint64_t start, uint64_t end) {
  auto it = budget.seen.upper_bound(start);
  if (it != budget.seen.begin() && std::prev(it)->second >= start) --it;
  uint64_t covered = 0;
  uint64_t from = start;
  uint64_t to = end;
  while (it != budget.seen.end() && it->first <= end) {
    const uint64_t a = std::max(it->first, start);
    const uint64_t b = std::min(it->second, end);
    if (b > a) covered += b - a;
    from = std::min(from, it->first);
    to = std::max(to, it->second);
    it = budget.seen.erase(it);
  }
  budget.seen.emplace(from, to);
  return end - start - covered;
}

uint64_t writingAllowed() {
  return saturatingAdd(kWritingAllowance, saturatingMul(budget.distinct, kWrittenPerByte));
}

}  // namespace

void resetDataBudget() { budget = Budget(); }

uint64_t decodingLeft() { return budget.allowed > budget.decoded ? budget.allowed - budget.decoded : 0; }

void chargeProbe(uint64_t bytes) { budget.decoded = saturatingAdd(budget.decoded, bytes); }

void returnDecoding(uint64_t bytes) { budget.decoded -= std::min(bytes, budget.decoded); }

Refusal admitGreyHolding(const GreyPageSizes& sizes, bool grey, const GreyReading& reading,
                         const std::string& size, GreyHolding* holding) {
  *holding = holdGreyPage(sizes, grey, reading.held);
  const std::string tooMuch = greyHeldRefusal(*holding, grey, reading.held, size);
  if (!tooMuch.empty()) return Refusal(Refusal::Kind::Size, tooMuch);
  // A page's reading may take what its other buffers leave of
  // kMaxHeldBytes, and always a few megabytes: a page whose buffers alone
  // pass the bound (a poster-size two-level page kept as its twin) is still
  // read in ordinary strips.
  if (holding->held > kMaxHeldBytes && reading.held > kMinReadingBytes) {
    return Refusal(Refusal::Kind::Size, reading.subject + " would hold " + std::to_string(holding->held) +
                                            " bytes at once with the page (" + std::to_string(reading.partBytes) +
                                            " of them " + reading.partName + "), more than the " +
                                            std::to_string(kMaxHeldBytes >> 20) + " MiB a page may");
  }
  return Refusal();
}

namespace {

uint64_t greyWorkCharged(const GreyWork& work) {
  if (work.bitsOnly) return work.decoded;
  return std::max({work.decoded, work.pixels, kGreyPixelWork * work.greyPixels});
}

}  // namespace

Refusal chargeGreyPage(TIFF* input, uint16_t compression, const GreyWork& work, const std::string& size,
                       uint64_t heldBytes) {
  return chargeDecodedBytes(input, compression, greyWorkCharged(work), size, 0, heldBytes);
}

void refundBlankGreyPage(const GreyWork& work) {
  // The full charge was there to spend; a flat tint, halftoned, keeps it.
  const uint64_t charged = greyWorkCharged(work);
  const uint64_t blank = std::max({work.decoded, work.pixels, work.greyPixels / kBlankGreyPixelsPerByte});
  if (charged > blank) returnDecoding(charged - blank);
}

Refusal chargeDecoding(TIFF* input, uint16_t compression, uint32_t width, uint32_t length, uint64_t heldBytes) {
  const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
  return chargeDecodedBytes(input, compression, rowBytes * length,
                            std::to_string(width) + "x" + std::to_string(length), rowBytes, heldBytes);
}

Refusal chargeDecodedBytes(TIFF* input, uint16_t compression, uint64_t decodedBytes, const std::string& geometry,
                           uint64_t rowBytes, uint64_t heldBytes) {
  uint32_t group3Options = 0;
  if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(input, TIFFTAG_GROUP3OPTIONS, &group3Options);
  const uint64_t bound = expansionBound(compression, rowBytes, group3Options);
  const uint64_t size = TIFFGetSizeProc(input)(TIFFClientdata(input));
  // A tiled page's data is its tiles: libtiff counts its strips from
  // RowsPerStrip, which a tiled page has not, and finds one.
  const uint32_t strips = TIFFIsTiled(input) ? TIFFNumberOfTiles(input) : TIFFNumberOfStrips(input);
  // As many as the page has strips, which its directory says: held without
  // throwing, so that a page of millions is refused, not the run ended.
  struct Range {
    uint64_t start, end;
    bool operator<(const Range& other) const {
      return start != other.start ? start < other.start : end < other.end;
    }
  };
  Buffer<Range> ranges;
  if (!ranges.assign(strips, Range{0, 0})) {
    return Refusal(Refusal::Kind::Memory,
                   "not enough memory to count the " + std::to_string(strips) + " strips of a " + geometry + " page");
  }
  ranges.clear();
  for (uint32_t s = 0; s < strips; ++s) {
    const uint64_t start = TIFFGetStrileOffset(input, s);
    const uint64_t bytes = TIFFGetStrileByteCount(input, s);
    if (start >= size || bytes == 0) continue;
    ranges.push(Range{start, start + std::min(bytes, size - start)});  // within what was assigned
  }
  // The page's own bytes, its strips' overlaps counted once.
  std::sort(ranges.begin(), ranges.end());
  uint64_t own = 0;
  uint64_t reached = 0;
  for (const Range& r : ranges) {
    const uint64_t from = std::max(r.start, reached);
    if (r.end > from) own += r.end - from;
    reached = std::max(reached, r.end);
  }
  // What the page may hold is what its data decodes to; what it may cost,
  // the work its data accounts for.
  const uint64_t worth = saturatingAdd(saturatingMul(own, bound), kDecodingAllowance);
  const uint64_t workWorth = saturatingAdd(saturatingMul(own, workBound(bound)), kDecodingAllowance);
  if (decodedBytes > workWorth) {
    return Refusal(Refusal::Kind::Budget,
                   "page too large (" + geometry + ") for its " + std::to_string(own) + " bytes of data");
  }
  if (heldBytes > worth) {
    return Refusal(Refusal::Kind::Budget,
                   "page too large (" + geometry + ") for its " + std::to_string(own) + " bytes of data: it would " +
                       "hold " + std::to_string(heldBytes) + " bytes at once, made upright, fitted or decoded a " +
                       "strip at a time, where its data may decode to " + std::to_string(worth));
  }
  uint64_t fresh = 0;
  for (const Range& r : ranges) fresh += addRange(r.start, r.end);
  budget.distinct += fresh;
  budget.allowed = saturatingAdd(budget.allowed, saturatingMul(fresh, workBound(bound)));
  if (decodedBytes > decodingLeft()) {
    return Refusal(Refusal::Kind::Budget,
                   "page too large (" + geometry + ") for the file's data: the pages before it decoded " +
                       std::to_string(budget.decoded) + " bytes, and all strips so far hold " +
                       std::to_string(budget.distinct) + " distinct bytes");
  }
  budget.decoded += decodedBytes;
  return Refusal();
}

std::string sourceDecodingFits(uint64_t dataBytes, uint64_t perByte, uint64_t decodedBytes,
                               const std::string& geometry) {
  const uint64_t worth = saturatingAdd(saturatingMul(dataBytes, perByte), kDecodingAllowance);
  if (decodedBytes <= worth) return "";
  return "page too large (" + geometry + ") for its " + std::to_string(dataBytes) + " bytes of data";
}

void countSourceData(uint64_t bytes) { budget.distinct += addRange(0, bytes); }

uint64_t writingLeft() {
  const uint64_t allowed = writingAllowed();
  return allowed > budget.written ? allowed - budget.written : 0;
}

std::string outputBound() {
  return std::to_string(writingAllowed()) + " bytes for the run (" + std::to_string(kWritingAllowance >> 20) +
         " MiB and " + std::to_string(kWrittenPerByte) + " for each of the file's " + std::to_string(budget.distinct) +
         " distinct bytes of data), of which " + std::to_string(budget.written) + " are written";
}

void chargeWritten(uint64_t bytes) { budget.written = saturatingAdd(budget.written, bytes); }

namespace {

bool twoDimensional() {
  return outputSettings.compression == COMPRESSION_CCITTFAX4 ||
         (outputSettings.group3Options & GROUP3OPT_2DENCODING) != 0;
}

// Two-dimensional coding (MR rows, MMR) codes each change of colour against
// the row above: a vertical mode in at most 7 bits, where the
// one-dimensional bound counts 8 or 12 for the run; a horizontal mode in 3
// bits and the two runs' own codes; a pass mode in 4 bits for every two
// changes of the row above. Since that bound counts at least 10 bits a run
// and 12 a row, the whole is less than twice it, plus the few bits of an
// EOL's tag bit and Group 4's closing EOFB: doubled, and 64 bits more.
uint64_t twoDimensionalBytes(uint64_t oneDimensionalBits) {
  return (oneDimensionalBits > UINT64_MAX / 4 ? UINT64_MAX / 2 : 2 * oneDimensionalBits + 64) / 8 + 1;
}

}  // namespace

uint64_t codedBytesFloor(uint32_t width, uint64_t rows) {
  // A white row against a white row above is one vertical mode of one bit;
  // an MR row also starts with its EOL and tag bit.
  if (outputSettings.compression == COMPRESSION_CCITTFAX4) return rows / 8;
  if (twoDimensional()) return rows * 14 / 8;
  return group3BitsFloor(width, rows) / 8;
}

uint64_t codedBytesMost(uint32_t width, uint64_t rows) {
  const uint64_t bits = group3BitsMost(width, rows);
  return twoDimensional() ? twoDimensionalBytes(bits) : bits / 8 + 1;
}

uint64_t codedBytesBound(const uint8_t* page, uint32_t width, uint64_t rows) {
  const uint64_t bits = group3BitsBound(page, width, rows);
  return twoDimensional() ? twoDimensionalBytes(bits) : bits / 8 + 1;
}

uint64_t scalingLeft() {
  const uint64_t allowed = saturatingAdd(kScalingAllowance, saturatingMul(budget.distinct, kRunsPerByte));
  return allowed > budget.scaled ? allowed - budget.scaled : 0;
}

Refusal chargeScaling(uint64_t runs) {
  const uint64_t allowed = saturatingAdd(kScalingAllowance, saturatingMul(budget.distinct, kRunsPerByte));
  if (saturatingAdd(budget.scaled, runs) > allowed) {
    return Refusal(Refusal::Kind::Budget,
                   "page too busy to scale for the file's data: " + std::to_string(runs) + " runs of colour, where " +
                       "the run may scale " + std::to_string(allowed) + " (" +
                       std::to_string(kScalingAllowance >> 20) + " Mi and " + std::to_string(kRunsPerByte) +
                       " for each of the file's " + std::to_string(budget.distinct) + " distinct bytes), of which " +
                       std::to_string(budget.scaled) + " are scaled");
  }
  budget.scaled += runs;
  return Refusal();
}
