// The run's decoding budget. A page's strips may point at the same few bytes
// as each other or as other pages' strips, so what they declare says nothing
// of what the file holds. What it holds is the union of the strip ranges,
// clipped to the file, over the whole run; and no honest coding expands a
// byte past a bound that depends only on its codec. Decoding across the run is
// held to those distinct bytes times their bound, plus a fixed allowance, so
// that a small file costs little whatever its directories declare, and an
// honest file is never refused.
#include "pages/page_checks.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "finefax.h"

namespace {

// Decoding any run may do beyond what its data accounts for: a few honest
// pages of any codec, whatever their headers cost.
constexpr uint64_t kDecodingAllowance = uint64_t{16} << 20;

// The most an honest coding expands one byte of data, measured with
// libtiff's encoders on white pages and worked out from the codings.
uint64_t expansionBound(uint16_t compression) {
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
    // A white row of Group 4 in one bit (V0): 2,432 at the widest fax row.
    // Group 3 and Modified Huffman rows take more bits.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return 2432;
    // A range coder's rep-match of 273 bytes in about a third of a bit:
    // some 7,000; white pages measure 5,700 to 6,200.
    case COMPRESSION_LZMA:
      return 16384;
    // A block of 128 KiB of one byte in four (ZSTD's RLE block): 32,768;
    // white pages measure 29,600 to 30,800. Other codecs are held to the same.
    default:
      return 32768;
  }
}

struct Budget {
  std::map<uint64_t, uint64_t> seen;  // file byte ranges counted, start -> end, disjoint, not touching
  uint64_t allowed = kDecodingAllowance;  // decoding the distinct bytes account for, and the allowance
  uint64_t decoded = 0;                   // charged so far
  uint64_t distinct = 0;                  // bytes in `seen`
};

Budget budget;

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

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

}  // namespace

void resetDataBudget() { budget = Budget(); }

uint64_t decodingLeft() { return budget.allowed > budget.decoded ? budget.allowed - budget.decoded : 0; }

void chargeProbe(uint64_t bytes) { budget.decoded = saturatingAdd(budget.decoded, bytes); }

std::string chargeDecoding(TIFF* input, uint16_t compression, uint32_t width, uint32_t length) {
  return chargeDecodedBytes(input, compression, (uint64_t{width} + 7) / 8 * length,
                            std::to_string(width) + "x" + std::to_string(length));
}

std::string chargeDecodedBytes(TIFF* input, uint16_t compression, uint64_t decodedBytes, const std::string& geometry) {
  const uint64_t bound = expansionBound(compression);
  const uint64_t size = TIFFGetSizeProc(input)(TIFFClientdata(input));
  const uint32_t strips = TIFFNumberOfStrips(input);
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ranges.reserve(std::min<uint32_t>(strips, 1024));
  for (uint32_t s = 0; s < strips; ++s) {
    const uint64_t start = TIFFGetStrileOffset(input, s);
    const uint64_t bytes = TIFFGetStrileByteCount(input, s);
    if (start >= size || bytes == 0) continue;
    ranges.emplace_back(start, start + std::min(bytes, size - start));
  }
  // The page's own bytes, its strips' overlaps counted once.
  std::sort(ranges.begin(), ranges.end());
  uint64_t own = 0;
  uint64_t reached = 0;
  for (const auto& r : ranges) {
    const uint64_t from = std::max(r.first, reached);
    if (r.second > from) own += r.second - from;
    reached = std::max(reached, r.second);
  }
  if (decodedBytes > saturatingAdd(saturatingMul(own, bound), kDecodingAllowance)) {
    return "page too large (" + geometry + ") for its " + std::to_string(own) + " bytes of data";
  }
  uint64_t fresh = 0;
  for (const auto& r : ranges) fresh += addRange(r.first, r.second);
  budget.distinct += fresh;
  budget.allowed = saturatingAdd(budget.allowed, saturatingMul(fresh, bound));
  if (decodedBytes > decodingLeft()) {
    return "page too large (" + geometry + ") for the file's data: the pages before it decoded " +
           std::to_string(budget.decoded) + " bytes, and all strips so far hold " + std::to_string(budget.distinct) +
           " distinct bytes";
  }
  budget.decoded += decodedBytes;
  return "";
}
