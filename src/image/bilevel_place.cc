// Placing a packed image on a wider or narrower page (bilevel.h).
#include <algorithm>

#include "image/bilevel.h"

void placeImage(const uint8_t* image, uint32_t width, uint32_t rows, uint32_t pageWidth, int32_t left,
                uint8_t* page, bool* inkCut) {
  const uint64_t inStride = packedStride(width);
  const uint64_t outStride = packedStride(pageWidth);
  // Image columns [keepFrom, keepTo) land on the page.
  const int64_t keepFrom = std::max<int64_t>(0, -int64_t{left});
  const int64_t keepTo = std::min<int64_t>(width, int64_t{pageWidth} - left);
  const uint8_t lastMask = static_cast<uint8_t>(pageWidth % 8 == 0 ? 0xff : 0xff << (8 - pageWidth % 8));
  *inkCut = false;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* in = image + r * inStride;
    uint8_t* out = page + r * outStride;
    auto black = [in](int64_t x) { return (in[x >> 3] & (0x80u >> (x & 7))) != 0; };
    for (int64_t x = 0; x < std::min<int64_t>(keepFrom, width) && !*inkCut; ++x) *inkCut = black(x);
    for (int64_t x = std::max<int64_t>(keepTo, 0); x < width && !*inkCut; ++x) *inkCut = black(x);
    // Output byte k holds image bits from k x 8 - left on: two image bytes
    // shifted, 0 beyond either end of the image row.
    for (uint64_t k = 0; k < outStride; ++k) {
      const int64_t bit = static_cast<int64_t>(k * 8) - left;
      const int64_t at = bit >> 3;  // rounds down for negative positions too
      const unsigned shift = static_cast<unsigned>(bit & 7);
      const unsigned hi = at >= 0 && at < static_cast<int64_t>(inStride) ? in[at] : 0u;
      const unsigned lo = at + 1 >= 0 && at + 1 < static_cast<int64_t>(inStride) ? in[at + 1] : 0u;
      out[k] = static_cast<uint8_t>(((hi << 8 | lo) << shift) >> 8);
    }
    out[outStride - 1] &= lastMask;
  }
}
